# Files kept out of the unity batches (TAVIMO_UNITY): each defines a file-local name that another
# file of its area defines too, and two such files in one batch would clash. A new clash shows as
# a redefinition error in the test tree: give the name a distinct spelling or add the file here.
set(TAVIMO_UNITY_SKIP
)
