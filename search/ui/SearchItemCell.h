#pragma once

#include "store/history/HistoryModel.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>

namespace tessaly::search {

// One clip of a row: its text (or thumbnail, or file name), its kind and age, a frame when it
// is the selected item, and in the selected row the paste badge of its column ("Ctrl+Y"...).
class SearchItemCell : public QWidget {
    Q_OBJECT
public:
    explicit SearchItemCell(int index, QWidget* parent = nullptr);

    void setHistory(std::shared_ptr<HistoryModel> history);
    const std::shared_ptr<HistoryModel>& history() const { return history_; }
    void setItemSelected(bool selected);
    bool isItemSelected() const { return selected_; }
    void setCurrentRow(bool currentRow);
    bool isHighlighted() const { return highlighted_; }
    // The badge of the column in the selected row; empty in other rows.
    QString badgeText() const;

    std::function<void(int index)> clicked;
    std::function<void(int index)> doubleClicked;

    static QString pasteBadge(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int index_;
    std::shared_ptr<HistoryModel> history_;
    QPixmap thumbnail_;
    bool selected_ = false;
    bool currentRow_ = false;
    bool highlighted_ = false;
};

}  // namespace tessaly::search
