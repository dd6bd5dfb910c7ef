#pragma once

// The one place that turns a screen into its widget, and the settings sheet into its content.

#include "state/wrenfal_screen.h"
#include "ui/shell_context.h"

class QWidget;

namespace wrenfal {

// A new widget for `screen`, a child of `parent`. `window` is the root view: its size is the window's
// content size, which some screens measure themselves by.
QWidget* makeScreen(const WrenfalScreen& screen, const ShellContext& context, const QWidget& window,
                    QWidget* parent);

// The content of the settings sheet.
QWidget* makeSettingsView(const ShellContext& context, QWidget* parent);

} // namespace wrenfal
