#pragma once

#include "search/TextSegmenter.h"

#include <QList>
#include <QTextEdit>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace tessaly::search {

// The preview's read-only text: selectable by mouse and keys, links blue and underlined, phone
// numbers green; a click on a link opens nothing. Tab and Shift-Tab step the selection through
// the text's segments.
class SearchPreviewTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit SearchPreviewTextView(QWidget* parent = nullptr);

    std::vector<TextSegment> segments;
    std::optional<std::size_t> currentSegmentIndex;

    // Shows a clip's text and keeps it as stored: what the view shows of it (a no-break space as
    // a space, a line separator or CR LF as a line end) never reaches what is handed on.
    void setClipText(const QString& text);

    void selectNextSegment();
    void selectPreviousSegment();
    // The selected characters of the clip's stored text (of the plain text when none was set);
    // empty for an empty selection.
    QString selectedText() const;
    bool hasSelection() const;
    TextRange selectedRange() const;
    void selectRange(TextRange range);

    // Colours the links and phone numbers of the whole text (and makes links anchors).
    void highlightDataLinks(const QString& phoneRegion = {});
    // The links inside the selection, in text order, each once.
    QList<QUrl> selectedLinks() const;
    // Where a menu for the selection goes: just below the selection's start, in global
    // coordinates.
    QPoint selectionMenuPoint() const;

    // Asked for the context menu (right click, or Return in the preview) with the standard one.
    std::function<void(QMenu* menu)> prepareContextMenu;
    // The standard context menu, prepared, parented to the view; the caller pops it up.
    QMenu* makeContextMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void selectSegment(std::size_t index);

    std::optional<QString> clipText_;
};

}  // namespace tessaly::search
