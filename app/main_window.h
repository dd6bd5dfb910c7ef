#pragma once

#include <QMainWindow>

namespace wrenfal {

class WrenfalStore;

// The one window. The store starts when the window first appears.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(WrenfalStore& store);

protected:
    void showEvent(QShowEvent* event) override;

private:
    WrenfalStore& store_;
};

} // namespace wrenfal
