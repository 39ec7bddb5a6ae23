#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QToolButton;

namespace tessaly {

// The settings window's side bar: a dark column of checkable buttons (title, image, alternate
// image shown while selected); the selected one carries the selection image at its right edge,
// pointing at the panel. Tells its handler of each selection by the user.
class SettingSideBar : public QWidget {
    Q_OBJECT

public:
    explicit SettingSideBar(QWidget* parent = nullptr);

    void addButton(const QString& title, const QImage& image, const QImage& alternateImage);
    void selectButton(int index);  // no handler call
    int selectedIndex() const;
    QToolButton* button(int index) const;
    void setSelectionHandler(std::function<void(int)> handler) { handler_ = std::move(handler); }

    // The 12 x 22 selection image: a closed path through (13, 0), (0, 11), (13, 22), filled with
    // the colour given, stroked dark grey; the tip points left.
    static QImage selectionImage(const QColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void placeMarker();

    QLabel* marker_ = nullptr;
    QButtonGroup* group_ = nullptr;
    std::function<void(int)> handler_;
};

// The side bar's images, drawn by the program: "work", "icon1", "tab_privacy" and "about", each
// in white (the image) and grey (the alternate image).
QImage sideBarImage(const QString& name, bool white);

}  // namespace tessaly
