#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace tavimo {

// What a file dialog asks for.
struct FileDialogAsk
{
    QString title;
    QString filter;        // name filters, such as "图片 (*.png *.jpg)"; empty: every file
    bool save = false;     // a save dialog; else an open dialog for an existing file
    QString suggestedName; // the name filled in first (save dialogs)
};

// A file dialog shown and awaited through execDialog, like every other dialog: the page goes on
// once it has closed, with no event loop of its own. The chosen path, or empty when cancelled.
// A save dialog asks before it gives the name of a file that exists, as the desktop's save
// dialogs do; a caller that changes the name afterwards asks about the name it writes.
QCoro::Task<QString> execFileDialog(QWidget *parent, FileDialogAsk ask);

} // namespace tavimo
