/*
 * Shows a clip's text read-only and answers questions about the selection in it. setPlainText
 * replaces the document, so highlightDataLinks has to run after setClipText. Stepping, copying,
 * collecting links and placing the menu all start from the text cursor's selection, counted in the
 * view's characters. Copied text is cut from clipText_ once that range has been mapped to the
 * stored text. Links travel as anchor formats, written by highlightDataLinks and read back by
 * selectedLinks.
 */
#include "search/ui/SearchPreviewTextView.h"

#include "search/DataDetector.h"
#include "search/SegmentStepping.h"
#include "search/StoredTextRange.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace tessaly::search {

SearchPreviewTextView::SearchPreviewTextView(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    // setReadOnly resets the interaction flags, so these are set after it; the other way round,
    // selecting by keys would be lost.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    QFont font = this->font();
    font.setPixelSize(18);
    setFont(font);
}

TextRange SearchPreviewTextView::selectedRange() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void SearchPreviewTextView::selectRange(TextRange range) {
    QTextCursor cursor(document());
    // characterCount includes the paragraph end that closes even an empty document, so the last
    // cursor position is one less. For "hello" size is 5, and a range at 3 of length 10 is cut to
    // 3..5.
    const int size = document()->characterCount() - 1;
    cursor.setPosition(static_cast<int>(std::clamp<std::int64_t>(range.location, 0, size)));
    cursor.setPosition(static_cast<int>(std::clamp<std::int64_t>(range.end(), 0, size)), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void SearchPreviewTextView::selectSegment(std::size_t index) {
    selectRange(segments[index].range);
    currentSegmentIndex = index;
}

void SearchPreviewTextView::selectNextSegment() {
    if (const auto index = nextSegmentIndex(segments, selectedRange(), currentSegmentIndex)) selectSegment(*index);
}

void SearchPreviewTextView::selectPreviousSegment() {
    if (const auto index = previousSegmentIndex(segments, selectedRange(), currentSegmentIndex)) selectSegment(*index);
}

void SearchPreviewTextView::setClipText(const QString& text) {
    setPlainText(text);
    clipText_ = text;
}

QString SearchPreviewTextView::selectedText() const {
    const TextRange range = selectedRange();
    if (range.length <= 0) return {};
    if (!clipText_) return toPlainText().mid(range.location, range.length);
    // Offsets differ between the two texts: in a clip made of a, CR LF and b, the b is at 2 in the
    // view and at 3 in the stored text.
    const TextRange stored = storedTextRange(*clipText_, range);
    return clipText_->mid(stored.location, stored.length);
}

bool SearchPreviewTextView::hasSelection() const { return selectedRange().length > 0; }

void SearchPreviewTextView::highlightDataLinks(const QString& phoneRegion) {
    QTextCursor all(document());
    // Clears the colours and anchors of an earlier run first; a link that is no longer found would
    // otherwise still be reported by selectedLinks.
    all.select(QTextCursor::Document);
    QTextCharFormat plain;
    plain.setForeground(palette().color(QPalette::Text));
    plain.setFontUnderline(false);
    plain.setAnchor(false);
    plain.setAnchorHref(QString());
    all.mergeCharFormat(plain);
    const QString text = toPlainText();
    const DataDetector detector(DataDetector::kAll, phoneRegion);
    // Paragraph by paragraph, as the segments are cut: the phone matcher slows down badly on
    // one long text.
    for (const auto& paragraph : TextSegmenter::paragraphRanges(text)) {
        for (const auto& match : detector.matches(text.mid(paragraph.location, paragraph.length))) {
            QTextCursor cursor(document());
            // Matches are counted from the paragraph's start: one at 3 in a paragraph at 10 begins
            // at 13 in the document.
            cursor.setPosition(static_cast<int>(paragraph.location + match.location));
            cursor.setPosition(static_cast<int>(paragraph.location + match.location + match.length),
                               QTextCursor::KeepAnchor);
            QTextCharFormat format;
            if (match.kind == DataMatch::Kind::link) {
                format.setForeground(QColor(0x00, 0x7A, 0xFF));
                format.setFontUnderline(true);
                format.setAnchor(true);
                format.setAnchorHref(match.url);
            } else {
                format.setForeground(QColor(0x28, 0xA7, 0x45));
            }
            cursor.mergeCharFormat(format);
        }
    }
}

QList<QUrl> SearchPreviewTextView::selectedLinks() const {
    QList<QUrl> links;
    const TextRange range = selectedRange();
    if (range.length <= 0) return links;
    QString previous;  // the link of the fragment before, so a link cut into fragments counts once
    for (QTextBlock block = document()->findBlock(static_cast<int>(range.location));
         block.isValid() && block.position() < range.end(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Fragments that merely touch the selection are skipped, but a partly selected link
            // counts whole: one at 5..15 is taken for a selection of 10..12.
            if (fragment.position() + fragment.length() <= range.location) continue;
            if (fragment.position() >= range.end()) break;
            const QString href = fragment.charFormat().isAnchor() ? fragment.charFormat().anchorHref() : QString();
            if (!href.isEmpty() && href != previous) {
                const QUrl url(href);
                if (url.isValid()) links.push_back(url);
            }
            previous = href;
        }
        previous.clear();
    }
    return links;
}

QPoint SearchPreviewTextView::selectionMenuPoint() const {
    // textCursor returns a copy, so moving it leaves the shown selection as it is.
    QTextCursor cursor = textCursor();
    cursor.setPosition(cursor.selectionStart());
    const QRect rect = cursorRect(cursor);
    return viewport()->mapToGlobal(QPoint(rect.left(), rect.bottom()));
}

QMenu* SearchPreviewTextView::makeContextMenu() {
    QMenu* menu = createStandardContextMenu();
    // setParent without flags would clear the popup window type and embed the menu in the view, so
    // the menu's own flags are passed on.
    menu->setParent(this, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (prepareContextMenu) prepareContextMenu(menu);
    return menu;
}

void SearchPreviewTextView::contextMenuEvent(QContextMenuEvent* event) { makeContextMenu()->popup(event->globalPos()); }

}  // namespace tessaly::search
