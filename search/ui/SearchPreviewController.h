#pragma once

#include "search/ui/SearchOverlay.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
#include <QMenu>
class QPushButton;

namespace tessaly {
class ClipController;
class HistoryModel;
class PluginTextProcessor;
}  // namespace tessaly

namespace tessaly::search {

class SearchDataManager;
class SearchPluginMenuItem;
class SearchPreviewTextView;
class PreviewImageView;
class PreviewFileCard;

// One clip in full over the panel: a text clip's text (links and phone numbers coloured, cut
// into segments that Tab steps through), an image clip's picture, or a card of a file clip.
// From here the user copies and pastes a selection, runs a plug-in on it, opens its links,
// exports or deletes the clip, or reads the preview's help page.
class SearchPreviewController : public SearchOverlay {
    Q_OBJECT
public:
    struct Collaborators {
        ClipController& clips;
        PluginTextProcessor& plugins;
        SearchDataManager& state;
        std::function<void()> closeWindow;
        // Asks for the deletion of the clip, with confirmation, over the panel.
        std::function<void(std::shared_ptr<HistoryModel>)> confirmDelete;
        // The panel's content, where the help page goes.
        QWidget* root = nullptr;
    };

    static constexpr int kCopyAndPasteTag = 100;
    static constexpr int kPluginTag = 111;
    static constexpr int kOpenLinkTag = 112;

    SearchPreviewController(std::shared_ptr<HistoryModel> history, Collaborators collaborators,
                            QWidget* parent = nullptr);
    ~SearchPreviewController() override;

    const std::shared_ptr<HistoryModel>& history() const { return history_; }
    SearchPreviewTextView* textView() const { return textView_; }
    PreviewImageView* imageView() const { return imageView_; }
    PreviewFileCard* fileView() const { return fileView_; }
    bool done() const { return done_; }
    // The tips of the preview's tip bar, in order.
    const std::vector<std::string>& tips() const { return tips_; }
    QPushButton* tipButton(std::string_view tip) const;
    // The origin of a tip in a view's coordinates; (0, 0) when it is not shown.
    QPoint tipOrigin(std::string_view tip, QWidget* in) const;

    void loadContent();
    bool tipSelected(std::string_view tip);
    void exportClip();
    void deleteClip();
    void openPreviewHelp();
    bool showPluginMenu();
    void popUpContextMenuAtSelection();
    // Puts the three items on top of a context menu (or updates them when they are there).
    void updateContextMenu(QMenu* menu);
    QMenu* buildPluginMenu(const QString& text, QWidget* parent);

    // Actions of the items, one turn after the menu closed.
    void copyAndPasteText(const QString& text);
    void runPlugin(const std::string& bundleId, const QString& text);
    void openLinks(const QList<QUrl>& links);

    // The menu shown last (for the tests), while it exists.
    QMenu* shownMenu() const { return shownMenu_; }

protected:
    bool tabPressed() override;
    bool returnPressed() override;
    bool helpPressed() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void registerKeys();
    void addTip(const std::string& tip, const QString& label);
    void watchMenu(QMenu* menu);
    void popUp(QMenu* menu, QPoint globalPoint);
    bool isText() const;

    std::shared_ptr<HistoryModel> history_;
    Collaborators c_;
    QWidget* tipsView_;
    QWidget* contentView_;
    PreviewImageView* imageView_;
    SearchPreviewTextView* textView_;
    PreviewFileCard* fileView_;
    std::optional<QString> previewItem_;
    bool done_ = false;
    bool appeared_ = false;
    std::vector<std::string> tips_;
    std::vector<QPushButton*> tipButtons_;
    SearchPluginMenuItem* openLinkItem_;
    SearchPluginMenuItem* copyAndPasteItem_;
    SearchPluginMenuItem* pluginItem_;
    QPointer<QMenu> pluginSubmenu_;
    QPointer<QMenu> shownMenu_;
};

}  // namespace tessaly::search
