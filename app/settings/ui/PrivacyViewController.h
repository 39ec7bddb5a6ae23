#pragma once

#include "app/settings/SettingsContext.h"
#include "app/settings/ui/ScriptEditWindowController.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace tessaly {

// The Privacy panel: the user's keywords (editable, at most 25) and the built-in ones
// (read-only), the switches of text analysis, files, images and the built-in keywords, and the
// advanced mode with its rule editor. Every change is stored at once.
class PrivacyViewController : public QWidget {
    Q_OBJECT

public:
    PrivacyViewController(SettingsContext& context, QWidget* parent = nullptr);

    QTableWidget* tableView() const { return tableView_; }
    QTableWidget* sysKeyWordsTableView() const { return sysKeyWordsTableView_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* removeButton() const { return removeButton_; }
    QCheckBox* analySecertButton() const { return analySecertButton_; }
    QCheckBox* fileAsSecertButton() const { return fileAsSecertButton_; }
    QCheckBox* imageAsSecertButton() const { return imageAsSecertButton_; }
    QCheckBox* defaultKeywordsButton() const { return defaultKeywordsButton_; }
    QCheckBox* advancePrivacyButton() const { return advancePrivacyButton_; }
    QPushButton* editScriptButton() const { return editScriptButton_; }
    ScriptEditWindowController* controllerWindow() const { return controllerWindow_; }

    void addButtonClicked();
    void removeButtonClicked();
    void defaultKeywordsClicked(bool on);
    void advancePrivacyClicked(bool on);
    void editScriptClicked();
    // Reloads the user's keywords and their table.
    void changeData();

private:
    void fillTable(QTableWidget* table, const std::vector<std::string>& words);
    void setAdvanceState(bool on);

    SettingsContext& context_;
    QTableWidget* tableView_ = nullptr;
    QTableWidget* sysKeyWordsTableView_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QCheckBox* analySecertButton_ = nullptr;
    QCheckBox* fileAsSecertButton_ = nullptr;
    QCheckBox* advancePrivacyButton_ = nullptr;
    QPushButton* editScriptButton_ = nullptr;
    QCheckBox* imageAsSecertButton_ = nullptr;
    QCheckBox* defaultKeywordsButton_ = nullptr;
    std::vector<std::string> keyWords_;
    std::vector<std::string> sysKeyWords_;
    QPointer<ScriptEditWindowController> controllerWindow_;
};

}  // namespace tessaly
