#pragma once

#include "search/ItemLabelLayout.h"
#include "search/SearchItemContent.h"
#include "store/history/HistoryModel.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>

namespace tessaly::search {

class SearchItemControlPanel;
class SearchThumbnailCache;

// One clip of a row: its short text, thumbnail or file name, a frame when it is the selected
// item, the badge column along its right edge (in the selected row the paste key of its column,
// "Ctrl+Y"...; favourite, file, image), and while the mouse is over it the column of buttons:
// preview, favourite, plug-ins (text clips), delete.
class SearchItemCell : public QWidget {
    Q_OBJECT
public:
    explicit SearchItemCell(int index, QWidget* parent = nullptr);

    // Shows the record: badges, content and buttons are rebuilt from scratch.
    void setHistory(std::shared_ptr<HistoryModel> history);
    const std::shared_ptr<HistoryModel>& history() const { return history_; }
    void setItemSelected(bool selected);
    bool isItemSelected() const { return selected_; }
    void setCurrentRow(bool currentRow);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    // Shows the record again (after its favourite mark changed, say).
    void configure();

    // The badge of the column in the selected row; empty in other rows.
    QString badgeText() const;
    const std::set<ClipItemStatus>& statuses() const { return statuses_; }
    const QString& labelText() const { return labelText_; }
    // The label's lines as the card draws them.
    ItemLabelLines labelLines() const;
    const QImage& thumbnail() const { return thumbnail_; }
    SearchItemControlPanel* controlPanel() const { return controlPanel_; }
    // The badge column's frame in the cell (y down), and its opacity. While the buttons show
    // the badges step aside, left of the button column, and stay readable.
    QRect statusFrame() const;
    double statusAlpha() const { return 1.0; }

    std::function<void(int index)> clicked;
    std::function<void(int index)> doubleClicked;
    std::function<void(ItemButton button, SearchItemCell& cell)> buttonClicked;

    static QString pasteBadge(int index);
    // Every badge is this wide: the widest paste badge, at least 25.
    static int badgeWidth();
    // Where thumbnails come from; the process's cache unless a test gives another.
    static void setThumbnailCache(SearchThumbnailCache* cache);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    int badgeRight() const;
    void loadThumbnail();
    void addButtons();

    int index_;
    std::shared_ptr<HistoryModel> history_;
    std::set<ClipItemStatus> statuses_;
    QString labelText_;
    QImage thumbnail_;
    std::uint64_t generation_ = 0;  // a thumbnail that arrives for an older record is dropped
    bool selected_ = false;
    bool currentRow_ = false;
    bool highlighted_ = false;
    SearchItemControlPanel* controlPanel_;
};

}  // namespace tessaly::search
