#pragma once

#include "search/SearchTips.h"
#include "search/ui/BaseSearchOverlyViewController.h"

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
class SearchTipBarView;
class SearchViewController;
class SearchPluginMenuItem;
class SearchPreviewTextView;
class PreviewImageView;
class PreviewFileCard;

// One clip in full over the panel: a text clip's text (links and phone numbers coloured, cut
// into segments that Tab steps through), an image clip's picture, or a card of a file clip.
// From here the user copies and pastes a selection, runs a plug-in on it, opens its links,
// exports or deletes the clip, or reads the preview's help page.
class SearchPreviewController : public BaseSearchOverlyViewController {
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
        SearchViewController* root = nullptr;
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
    SearchTipBarView* tipsView() const { return tipsView_; }

    void loadContent();
    bool tipSelected(SearchTipType tip);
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

    void viewDidAppear() override;

protected:
    bool tabPressed(const KeyPress* press) override;
    bool returnPressed(const KeyPress* press) override;
    bool helpPressed(const KeyPress* press) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void registerKeys();
    void watchMenu(QMenu* menu);
    void popUp(QMenu* menu, QPoint globalPoint);
    bool isText() const;

    std::shared_ptr<HistoryModel> history_;
    Collaborators c_;
    SearchTipBarView* tipsView_;
    QWidget* contentView_;
    PreviewImageView* imageView_;
    SearchPreviewTextView* textView_;
    PreviewFileCard* fileView_;
    std::optional<QString> previewItem_;
    bool done_ = false;
    SearchPluginMenuItem* openLinkItem_;
    SearchPluginMenuItem* copyAndPasteItem_;
    SearchPluginMenuItem* pluginItem_;
    QPointer<QMenu> pluginSubmenu_;
    QPointer<QMenu> shownMenu_;
};

}  // namespace tessaly::search
