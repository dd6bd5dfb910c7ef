#include "app/main_window.h"

#include "app/wrenfal_store.h"

#include <QWidget>

namespace wrenfal {

using namespace Qt::StringLiterals;

MainWindow::MainWindow(WrenfalStore& store) : store_(store)
{
    setWindowTitle(u"Wrenfal"_s);
    setMinimumSize(380, 540);
    resize(540, 780);
    setCentralWidget(new QWidget(this));
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Runs once; later appearances do nothing.
    store_.start();
}

} // namespace wrenfal
