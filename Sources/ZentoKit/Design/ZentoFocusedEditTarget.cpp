/*
 * Sends a standard Edit action to a widget after sorting it into one of three kinds: text input,
 * item view or label with selectable text. The query and the action test the kinds in the same
 * order, and the action runs the query first, so its later branches rely on what the query has
 * already ruled out. Text inputs are driven by slot name through Qt's meta-object, while views and
 * labels are driven by direct calls and the clipboard. Nothing is remembered between calls.
 */
#include "ZentoKit/Design/ZentoFocusedEditTarget.hpp"

#include <algorithm>
#include <map>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace zentokit {

namespace {

// Gives the full slot signature, the form that respondsTo looks up; perform cuts it down to the
// bare name. The selectAll case leaves the switch and shares the final return, so every path
// returns a string.
const char* slotOf(ZentoStandardEdit edit) {
    switch (edit) {
    case ZentoStandardEdit::undo:
        return "undo()";
    case ZentoStandardEdit::redo:
        return "redo()";
    case ZentoStandardEdit::cut:
        return "cut()";
    case ZentoStandardEdit::copy:
        return "copy()";
    case ZentoStandardEdit::paste:
        return "paste()";
    case ZentoStandardEdit::selectAll:
        break;
    }
    return "selectAll()";
}

// A spin box edits through its own line edit, which has the slots.
QWidget* textReceiver(QWidget* widget) {
    if (auto* spinBox = qobject_cast<QAbstractSpinBox*>(widget)) {
        // Without a line edit inside, the spin box itself is returned and respondsTo decides by
        // its own slots.
        if (auto* field = spinBox->findChild<QLineEdit*>()) {
            return field;
        }
    }
    return widget;
}

bool respondsTo(QWidget* widget, ZentoStandardEdit edit) {
    // The lookup includes inherited slots, so subclasses of the Qt text widgets qualify too. The
    // answer depends on the class, not on the content: a QLineEdit reports undo even when its
    // history is empty.
    return widget->metaObject()->indexOfMethod(slotOf(edit)) >= 0;
}

// --- lists, tables and trees -----------------------------------------------------------

bool selectsSeveral(const QAbstractItemView& view) {
    // The single-selection and no-selection modes are left out, so viewCanPerform refuses Select
    // All for them.
    const auto mode = view.selectionMode();
    return mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection ||
           mode == QAbstractItemView::ContiguousSelection;
}

QModelIndexList copiedIndexes(const QAbstractItemView& view) {
    QModelIndexList indexes;
    if (view.selectionModel() != nullptr) {
        indexes = view.selectionModel()->selectedIndexes();
    }
    // With nothing selected, the current item stands in, so Copy works on the item the keyboard is
    // on. An empty result means there is nothing to copy, which viewCanPerform uses as its test.
    if (indexes.isEmpty() && view.currentIndex().isValid()) {
        indexes.push_back(view.currentIndex());
    }
    return indexes;
}

// The rows' texts in the order they are shown, a row's columns apart by tabs.
QString copiedText(const QAbstractItemView& view) {
    QModelIndexList indexes = copiedIndexes(view);
    // Indexes compare by row and then column, so cells join their row in column order whatever
    // order they were selected in. Selecting (1,0), (0,1), (0,0) with texts c, b, a gives "a",
    // tab, "b", newline, "c".
    std::sort(indexes.begin(), indexes.end());
    // The parent is part of the key because row numbers restart under each tree node; without it,
    // row 0 of two nodes would merge into one line.
    std::map<std::pair<int, QModelIndex>, QStringList> rows;
    for (const QModelIndex& index : indexes) {
        rows[{index.row(), index.parent()}].push_back(index.data(Qt::DisplayRole).toString());
    }
    QStringList lines;
    for (const auto& [row, cells] : rows) {
        lines.push_back(cells.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

bool viewCanPerform(const QAbstractItemView& view, ZentoStandardEdit edit) {
    if (view.model() == nullptr) {
        return false;
    }
    if (edit == ZentoStandardEdit::selectAll) {
        // Only rows directly under the view's root are counted, so an empty list refuses Select
        // All.
        return selectsSeveral(view) && view.model()->rowCount(view.rootIndex()) > 0;
    }
    // Every action but Select All and Copy is refused here. That lets perform treat anything other
    // than Select All on a view as Copy.
    return edit == ZentoStandardEdit::copy && !copiedIndexes(view).isEmpty();
}

// --- labels whose text can be selected ------------------------------------------------------

bool isSelectableLabel(const QLabel& label) {
    return (label.textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) != 0;
}

QString plainText(const QLabel& label) {
    // An AutoText label is judged by Qt's own guess at whether its text is rich. Markup is then
    // stripped, so "<b>Hi</b>" yields "Hi".
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    return rich ? QTextDocumentFragment::fromHtml(label.text()).toPlainText() : label.text();
}

bool labelCanPerform(const QLabel& label, ZentoStandardEdit edit) {
    // Copy needs no selection here, since perform falls back to the whole text.
    return (edit == ZentoStandardEdit::copy || edit == ZentoStandardEdit::selectAll) && !label.text().isEmpty();
}

void putOnClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

} // namespace

bool ZentoFocusedEditTarget::isTextInput(const QWidget* widget) {
    // The casts give null for a null widget, so the answer is then false.
    return qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

bool ZentoFocusedEditTarget::canPerform(QWidget* widget, ZentoStandardEdit edit) {
    if (widget == nullptr) {
        return false;
    }
    if (isTextInput(widget)) {
        return respondsTo(textReceiver(widget), edit);
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        return viewCanPerform(*view, edit);
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr && isSelectableLabel(*label)) {
        return labelCanPerform(*label, edit);
    }
    return false;
}

bool ZentoFocusedEditTarget::perform(QWidget* widget, ZentoStandardEdit edit) {
    // Past this check the widget is not null and the action suits its kind. The label cast at the
    // end needs no null test for that reason.
    if (!canPerform(widget, edit)) {
        return false;
    }
    if (isTextInput(widget)) {
        QWidget* receiver = textReceiver(widget);
        // The byte array holds its own copy of the literal, so it can be shortened: "undo()"
        // becomes "undo", the bare name that invokeMethod expects.
        QByteArray name(slotOf(edit));
        name.chop(2); // the "()"
        return QMetaObject::invokeMethod(receiver, name.constData());
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        if (edit == ZentoStandardEdit::selectAll) {
            view->selectAll();
        } else {
            putOnClipboard(copiedText(*view));
        }
        return true;
    }
    auto* label = qobject_cast<QLabel*>(widget);
    const QString text = plainText(*label);
    if (edit == ZentoStandardEdit::selectAll) {
        // The selection counts displayed characters, so the length comes from the stripped text: 2
        // for "<b>Hi</b>", not 9.
        label->setSelection(0, static_cast<int>(text.size()));
    } else {
        // Nothing selected: the whole text, as the label shows one value.
        putOnClipboard(label->hasSelectedText() ? label->selectedText() : text);
    }
    return true;
}

} // namespace zentokit
