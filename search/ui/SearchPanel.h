#pragma once

#include <QWidget>

namespace tessaly::search {

// The floating panel: a frameless tool window above the others, hidden and shown, never
// deleted. A press on its background moves it.
class SearchPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 600;

    explicit SearchPanel(QWidget* content);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
};

}  // namespace tessaly::search
