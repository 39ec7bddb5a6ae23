/*
 * Shows one clip as an overlay: a bar of chips on top and below it a text, image or file view,
 * chosen by the start of the clip's type. The constructor prepares views, menu items and keys, but
 * the content is read only after the overlay has appeared, and only once. Chips and keys lead to
 * the same methods for export, delete and plug-ins. Text chosen in the view travels inside menu
 * items to copyAndPasteText or runPlugin, which close the panel and paste through the clip
 * controller.
 */
#include "search/ui/SearchPreviewController.h"

#include "capture/ClipController.h"
#include "capture/PluginTextProcessor.h"
#include "platform/KeyCombination.h"
#include "platform/desktop/Workspace.h"
#include "search/PluginMenuModel.h"
#include "search/SearchDataManager.h"
#include "search/SearchPanelKeys.h"
#include "search/TextSegmenter.h"
#include "search/ui/PreviewContentViews.h"
#include "search/ui/SearchMenuIcons.h"
#include "search/ui/SearchPluginMenuItem.h"
#include "search/ui/SearchPreviewTextView.h"
#include "search/ui/SearchTipBarView.h"
#include "search/ui/SearchWebViewController.h"
#include "store/files/ClipFileManager.h"
#include "store/history/HistoryModel.h"
#include "store/paths/PathHelper.h"
#include "widgets/ClipMenu.h"
#include "widgets/FocusControl.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace tessaly::search {

namespace {

using platform::modifier::kShift;

// Takes a null history or a missing type as no match, so callers need no test of their own.
bool typeStartsWith(const HistoryModel* history, std::string_view prefix) {
    return history && history->type() && history->type()->rfind(prefix, 0) == 0;
}

// The menu's item with the tag, when it is one of ours.
SearchPluginMenuItem* itemWithTag(QMenu* menu, int tag) {
    for (auto* action : menu->actions()) {
        // The cast passes over plain actions and separators, so only items of this class are
        // compared by tag.
        auto* item = qobject_cast<SearchPluginMenuItem*>(action);
        if (item && item->data().toInt() == tag) return item;
    }
    return nullptr;
}

// In an empty menu the null position makes insertAction append. Each call lands above the one
// before, so the item inserted last ends up first.
void insertOnTop(QMenu* menu, QAction* action) {
    const auto actions = menu->actions();
    menu->insertAction(actions.isEmpty() ? nullptr : actions.first(), action);
}

}  // namespace

// The chip bar is built from c_.state, so c_ has to be initialised before it. The three menu items
// are children of the controller and not of a menu, which lets them be put into one context menu
// after another.
SearchPreviewController::SearchPreviewController(std::shared_ptr<HistoryModel> history, Collaborators collaborators,
                                                 QWidget* parent)
    : BaseSearchOverlyViewController(parent),
      history_(std::move(history)),
      c_(std::move(collaborators)),
      tipsView_(new SearchTipBarView(c_.state, this)),
      contentView_(new QWidget(this)),
      imageView_(new PreviewImageView(contentView_)),
      textView_(new SearchPreviewTextView(contentView_)),
      fileView_(new PreviewFileCard(contentView_)),
      openLinkItem_(new SearchPluginMenuItem(QStringLiteral("打开链接"), this)),
      copyAndPasteItem_(new SearchPluginMenuItem(QStringLiteral("复制并粘贴"), this)),
      pluginItem_(new SearchPluginMenuItem(QStringLiteral("插件"), this)) {
    // The tags are how itemWithTag finds these items again in a menu that already holds them.
    openLinkItem_->setData(kOpenLinkTag);
    copyAndPasteItem_->setData(kCopyAndPasteTag);
    pluginItem_->setData(kPluginTag);
    connect(openLinkItem_, &QAction::triggered, this, [this] { openLinks(openLinkItem_->links); });
    connect(copyAndPasteItem_, &QAction::triggered, this, [this] {
        // The text is copied when the item is triggered, so the delayed call is not affected if
        // the item gets another text meanwhile.
        const QString text = copyAndPasteItem_->text.value_or(QString());
        QTimer::singleShot(0, this, [this, text] { copyAndPasteText(text); });
    });
    textView_->prepareContextMenu = [this](QMenu* menu) {
        watchMenu(menu);
        updateContextMenu(menu);
    };
    tipsView_->addTips(previewTips(isText()));
    tipsView_->selectedBlock() = [this](SearchTipType tip) { return tipSelected(tip); };
    // No view shows until loadContent has picked one by type.
    imageView_->hide();
    textView_->hide();
    fileView_->hide();
    registerKeys();
}

SearchPreviewController::~SearchPreviewController() = default;

bool SearchPreviewController::isText() const { return typeStartsWith(history_.get(), "text"); }

void SearchPreviewController::registerKeys() {
    QPointer<SearchPreviewController> self(this);
    const auto bind = [&](std::uint64_t modifiers, std::uint16_t code, std::function<void()> action) {
        // The actions hold a bare pointer to the controller; the guard is tested first and the key
        // is reported as not taken once the controller is gone. Otherwise the key counts as taken,
        // whatever the action did.
        keyman().addKey(modifiers, code, [self, action](const KeyPress*) {
            if (!self) return false;
            action();
            return true;
        });
    };
    bind(kShift, key::kTab, [this] {
        textView_->selectPreviousSegment();
        widgets::focusControl(this, textView_);
    });
    // The chips' keys, as the panel's shortcut table binds and labels them.
    const auto bindChip = [&](SearchTipType tip, std::function<void()> action) {
        // A chip without a row in the shortcut table simply gets no key here.
        if (const PanelShortcut* row = panelShortcutForTip(tip)) bind(row->modifiers, row->keyCode, std::move(action));
    };
    bindChip(SearchTipType::download, [this] { exportClip(); });
    bindChip(SearchTipType::delete_, [this] { deleteClip(); });
    // Only a text clip can feed a plug-in, so for other types the key stays unbound.
    if (isText()) bindChip(SearchTipType::plugin, [this] { showPluginMenu(); });
}

// Tab moves to the next segment of a text clip, the counterpart of Shift+Tab in registerKeys. For
// other types it is still taken, without effect.
bool SearchPreviewController::tabPressed(const KeyPress*) {
    if (isText()) {
        textView_->selectNextSegment();
        widgets::focusControl(this, textView_);
    }
    return true;
}

bool SearchPreviewController::returnPressed(const KeyPress*) {
    popUpContextMenuAtSelection();
    return true;
}

bool SearchPreviewController::helpPressed(const KeyPress*) {
    openPreviewHelp();
    return true;
}

// Also when an overlay above it went: the content loads only the first time.
void SearchPreviewController::viewDidAppear() {
    QPointer<SearchPreviewController> self(this);
    // Reading the content waits for the next turn of the event loop, so the overlay's appearance
    // is not held up by the file.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->loadContent();
        widgets::focusControl(self, self->textView_);
    });
}

void SearchPreviewController::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), QColor(0xEC, 0xEE, 0xF1));  // the clip alone, nothing of the panel
}

void SearchPreviewController::resizeEvent(QResizeEvent*) {
    tipsView_->setGeometry(20, 35, width() - 40, 38);
    // The bar ends at 73 and a gap of 15 puts the content at 88. In an overlay of 960 by 600 the
    // content is 920 wide and 492 high, leaving 20 free at the sides and below.
    const int top = 35 + 38 + 15;
    contentView_->setGeometry(20, top, width() - 40, height() - top - 20);
    for (QWidget* view :
         {static_cast<QWidget*>(imageView_), static_cast<QWidget*>(textView_), static_cast<QWidget*>(fileView_)}) {
        // All three views fill the same area, hidden ones included, so whichever is shown later
        // already has its size.
        view->setGeometry(contentView_->rect());
    }
}

void SearchPreviewController::loadContent() {
    if (done_) return;
    // Set before anything is read, so a missing hash or file is not tried again on a later
    // appearance. A clip of another type leaves the content area empty.
    done_ = true;
    imageView_->hide();
    textView_->hide();
    fileView_->hide();
    if (!history_) return;
    const auto hash = history_->file_hash();
    if (isText()) {
        textView_->show();
        if (!hash) return;
        const auto text = ClipFileManager::sharedInstance().getStringWithMd5(*hash);
        if (!text) return;
        textView_->setClipText(QString::fromStdString(*text));
        textView_->highlightDataLinks();
        // The segments are cut from the view's own plain text and not from the stored string, so
        // that they fit what the view holds.
        textView_->segments = TextSegmenter::segments(textView_->toPlainText());
    } else if (typeStartsWith(history_.get(), "image")) {
        imageView_->show();
        if (!hash) return;
        if (const auto path = PathHelper::getBaseFilePath(*hash)) imageView_->loadFile(QString::fromStdString(*path));
    } else if (typeStartsWith(history_.get(), "file")) {
        fileView_->show();
        const auto url = history_->previewItemURL();
        if (!url) return;
        previewItem_ = QString::fromStdString(*url);
        fileView_->loadFile(QUrl(*previewItem_).toLocalFile());
        widgets::focusControl(this, fileView_);
    }
}

bool SearchPreviewController::tipSelected(SearchTipType tip) {
    switch (tip) {
    case SearchTipType::delete_: deleteClip(); break;
    case SearchTipType::help: openPreviewHelp(); break;
    case SearchTipType::cancel: dismissController(); break;
    case SearchTipType::plugin: showPluginMenu(); break;
    case SearchTipType::download: exportClip(); break;
    default: break;
    }
    // The result is false for each chip, handled or not.
    return false;
}

void SearchPreviewController::exportClip() {
    if (history_) ClipFileManager::sharedInstance().save(*history_);
}

// The clip shown here, whatever the panel has selected meanwhile: the user confirms the delete
// of what they see.
void SearchPreviewController::deleteClip() {
    // Only passes the clip on: the question and the deletion are up to the callback, and without
    // one nothing happens.
    if (history_ && c_.confirmDelete) c_.confirmDelete(history_);
}

void SearchPreviewController::openPreviewHelp() { SearchWebViewController::showPage("preview.html", c_.root); }

// Keeps the shared menu_showed flag true from just before the menu shows until it hides. It must
// be called before the menu pops up, or the first signal is missed.
void SearchPreviewController::watchMenu(QMenu* menu) {
    shownMenu_ = menu;
    auto& state = c_.state;
    connect(menu, &QMenu::aboutToShow, this, [&state] { state.menu_showed = true; });
    connect(menu, &QMenu::aboutToHide, this, [&state] { state.menu_showed = false; });
}

// The point is global here, so callers map their anchors first.
void SearchPreviewController::popUp(QMenu* menu, QPoint globalPoint) {
    watchMenu(menu);
    menu->popup(globalPoint);
}

// Brings a context menu in line with the present selection. Items already in it are updated and
// missing ones inserted, so a second run on the same menu adds no duplicates. In a fresh menu with
// a link selected the order from the top is copy and paste, plug-ins, open link.
void SearchPreviewController::updateContextMenu(QMenu* menu) {
    const QList<QUrl> links = textView_->selectedLinks();
    auto* openLink = itemWithTag(menu, kOpenLinkTag);
    if (!links.isEmpty()) {
        if (openLink) {
            openLink->links = links;
        } else {
            openLinkItem_->links = links;
            insertOnTop(menu, openLinkItem_);
        }
    } else if (openLink) {
        // Without a selected link the item has nothing to open, so one left from an earlier
        // selection is taken out.
        menu->removeAction(openLink);
    }
    const QString text = textView_->selectedText();
    // The entries carry the text they work on, so the submenu is built anew each time. It is a
    // child of the context menu and goes with it.
    QMenu* submenu = buildPluginMenu(text, menu);
    if (auto* plugin = itemWithTag(menu, kPluginTag)) {
        plugin->setMenu(submenu);
    } else {
        pluginItem_->setMenu(submenu);
        insertOnTop(menu, pluginItem_);
    }
    // The former submenu is released only after the item points to the new one, and through the
    // event loop, not at once.
    if (pluginSubmenu_ && pluginSubmenu_ != submenu) pluginSubmenu_->deleteLater();
    pluginSubmenu_ = submenu;
    if (auto* copyAndPaste = itemWithTag(menu, kCopyAndPasteTag)) {
        copyAndPaste->text = text;
    } else {
        copyAndPasteItem_->text = text;
        insertOnTop(menu, copyAndPasteItem_);
    }
    // The items outlive the menu; the submenu does not.
    connect(menu, &QObject::destroyed, this, [this, submenu] {
        // The destroyed menu's submenu is compared by address only. If a newer context menu has
        // given the item another submenu meanwhile, that one stays.
        if (pluginItem_->menu() == submenu) pluginItem_->setMenu(static_cast<QMenu*>(nullptr));
    });
}

// Builds one entry per plug-in, with the text fixed at this moment; a later change of the
// selection does not reach a menu already built.
QMenu* SearchPreviewController::buildPluginMenu(const QString& text, QWidget* parent) {
    auto* menu = new widgets::ClipMenu(parent);
    for (const auto& entry : pluginMenuEntries(c_.plugins.listPlugins())) {
        auto* item = new SearchPluginMenuItem(menuItemText(entry.title, entry.key), menu);
        item->text = text;
        item->setIcon(searchMenuIcon(SearchMenuIcon::extension));
        item->setToolTip(entry.toolTip);
        if (entry.key) widgets::ClipMenu::setKeyEquivalent(item, *entry.key);
        const std::string bundleId = entry.bundleId;
        connect(item, &QAction::triggered, this, [this, bundleId, text] {
            // As the window closes in runPlugin, the call waits until the menu has finished with
            // the click.
            QTimer::singleShot(0, this, [this, bundleId, text] { runPlugin(bundleId, text); });
        });
        menu->addAction(item);
    }
    return menu;
}

// A selection wins over the whole clip and also moves the menu to the selected text; otherwise it
// opens at the plug-in chip. The stored text is needed only without a selection. True comes back
// even when no menu opens.
bool SearchPreviewController::showPluginMenu() {
    // isText is true only with a history present, so the hash can be read without another test.
    if (!isText() || !history_->file_hash()) return true;
    QPoint anchor = mapToGlobal(tipsView_->tipFrame(SearchTipType::plugin, this));
    const auto whole = ClipFileManager::sharedInstance().getStringWithMd5(*history_->file_hash());
    QString text;
    if (textView_->hasSelection()) {
        text = textView_->selectedText();
        anchor = textView_->selectionMenuPoint();
    } else if (!whole) {
        return true;
    } else {
        text = QString::fromStdString(*whole);
    }
    popUp(buildPluginMenu(text, this), anchor);
    return true;
}

void SearchPreviewController::popUpContextMenuAtSelection() {
    QMenu* menu = textView_->makeContextMenu();
    menu->popup(textView_->selectionMenuPoint());
}

// The text is on the clipboard before the window closes, and the paste comes last, so it finds the
// new content and the panel already told to close.
void SearchPreviewController::copyAndPasteText(const QString& text) {
    c_.clips.sendToClipboard(text.toStdString(), true);
    if (c_.closeWindow) c_.closeWindow();
    c_.clips.paste();
}

void SearchPreviewController::runPlugin(const std::string& bundleId, const QString& text) {
    // The panel closes before the plug-in runs. If the plug-in is no longer listed, or its result
    // is missing or empty, the method ends there and the clipboard keeps what it had.
    if (c_.closeWindow) c_.closeWindow();
    const auto plugin = findPlugin(c_.plugins, bundleId);
    if (!plugin) return;
    const auto result = c_.plugins.processText(text.toStdString(), *plugin->plugin);
    if (!result || result->empty()) return;
    c_.clips.sendToClipboard(*result, false);
    c_.clips.paste();
}

void SearchPreviewController::openLinks(const QList<QUrl>& links) {
    // Links open one after another in the order of the list; an empty list opens nothing.
    for (const auto& url : links) platform::Workspace::shared().openURL(url.toString().toStdString());
}

}  // namespace tessaly::search
