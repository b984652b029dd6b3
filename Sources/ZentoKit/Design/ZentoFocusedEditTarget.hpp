#pragma once

class QWidget;

namespace zentokit {

// The standard Edit actions a menu sends to the widget that has the focus.
enum class ZentoStandardEdit { undo, redo, cut, copy, paste, selectAll };

// What a standard Edit action does to a widget, for every kind of widget
// that can take one: text fields edit their own text; lists, tables and
// trees select all their rows and copy the selected rows' texts; labels
// whose text can be selected select and copy their text. Main thread only.
class ZentoFocusedEditTarget {
public:
    ZentoFocusedEditTarget() = delete;

    // `widget` can take `edit` now; false for none.
    static bool canPerform(QWidget* widget, ZentoStandardEdit edit);
    // Does `edit` on `widget` when it can take it; tells whether it did.
    static bool perform(QWidget* widget, ZentoStandardEdit edit);

    // A text field: line edit, text edit, plain text edit or spin box.
    static bool isTextInput(const QWidget* widget);
};

} // namespace zentokit
