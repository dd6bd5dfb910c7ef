#include "app/main_window.h"

#include "paper/paper_theme.h"
#include "state/wrenfal_store.h"
#include "ui/root_view.h"

#include <QAction>
#include <QKeySequence>
#include <utility>

using namespace Qt::StringLiterals;

namespace wrenfal {

MainWindow::MainWindow(WrenfalStore& store, DisplayFrameClock::OnRun onFrameRun, std::function<void()> start)
    : store_(store)
    , start_(start ? std::move(start) : [&store] { store.start(); })
    , clock_(std::move(onFrameRun))
    , reduceMotion_(readDesktopReduceMotion())
    , motionFollower_(reduceMotion_, QDBusConnection::sessionBus())
    , root_(new RootView({store, clock_, reduceMotion_, sprouts_}))
    , settings_(new QAction(this)) {
    setObjectName(u"main"_s);
    setWindowTitle(u"Wrenfal"_s);
    QPalette palette = paperPalette();
    palette.setColor(QPalette::Window, PaperTheme::paperWindowColor);
    setPalette(palette);
    setAutoFillBackground(true);
    setMinimumSize(380, 540);
    resize(540, 780);
    setCentralWidget(root_);

    // The settings command has no menu to live in: the window carries it, so its shortcut works over
    // every screen.
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setShortcutContext(Qt::WindowShortcut);
    settings_->setMenuRole(QAction::PreferencesRole);
    addAction(settings_);
    connect(settings_, &QAction::triggered, this, [this] { store_.openSettings(); });
    onAnyChange({&store_.showPreferencesButton, &store_.language}, this, &MainWindow::readStore);
    readStore();
}

MainWindow::~MainWindow() {
    // The views use the clock, the switch and the strokes: they go first.
    delete takeCentralWidget();
}

void MainWindow::readStore() {
    settings_->setText(store_.t(u"设置"_s));
    settings_->setEnabled(store_.showPreferencesButton());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Every appearance asks; the store starts only the first time.
    start_();
}

} // namespace wrenfal
