#pragma once

#include <QCoroTask>

class QDialog;

namespace tavimo {

// The one way to show a dialog and await it. Opens the dialog window-modally and resumes with its
// result once it has closed: the code given to done(), QDialog::Accepted or QDialog::Rejected.
// Resumes with Rejected when the dialog is destroyed before it closes (its parent went away).
// The resumption is queued, so the awaiting code never runs inside the dialog's own closing.
//
// Lifetime: the dialog stays its parent's. One that deletes itself on close (Qt::WA_DeleteOnClose)
// is deleted later instead, once the caller has resumed, so the caller may still read it right
// after the await, up to its next suspension. Hold it in a QPointer all the same: it is gone when
// its parent was destroyed meanwhile.
QCoro::Task<int> execDialog(QDialog *dialog);

} // namespace tavimo
