#pragma once

// The route lives in the kit beside the navigator; this path stays for the code that still names it.
#include "ui/desktop_page_route.h"
