/*
 * Shows two keyword tables and a set of switches, and sends each change to ConfigureManager or
 * Utils as it is made. The user table mirrors ConfigureManager's list row by row: an edit, add or
 * removal goes to the manager first, and changeData then reads the list back, so keyWords_ and the
 * table follow what the manager holds. Turning on the advanced mode takes a confirmation sheet,
 * and its outcome goes through setAdvanceState, which keeps the stored flag, the switch and the
 * edit button in step.
 */
#include "app/settings/ui/PrivacyViewController.h"

#include "app/settings/ui/ScriptEditWindowController.h"
#include "store/settings/ConfigureManager.h"
#include "store/settings/Utils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaly {

namespace {

// Starts with no rows and one column; fillTable sets the row count later. Single selection of
// whole rows is what removeButtonClicked relies on when it takes the first selected row.
QTableWidget* makeTable(const QString& name, const QString& title, QWidget* parent) {
    auto* table = new QTableWidget(0, 1, parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels({title});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    return table;
}

// The state is set before the caller connects anything, so creating a switch does not store its
// value again.
QCheckBox* makeSwitch(const QString& name, const QString& title, bool on, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setTristate(false);
    box->setChecked(on);
    return box;
}

}  // namespace

PrivacyViewController::PrivacyViewController(SettingsContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("privacyPanel"));
    auto& configure = ConfigureManager::sharedInstance();
    keyWords_ = configure.customKeyWords();
    sysKeyWords_ = ConfigureManager::sysKeyWords();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* tables = new QGridLayout;
    tableView_ = makeTable(QStringLiteral("userKeyWords"), QStringLiteral("我的关键字"), this);
    // Edits start by double click or the edit key, and from code in addButtonClicked.
    tableView_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    sysKeyWordsTableView_ = makeTable(QStringLiteral("sysKeyWords"), QStringLiteral("内置关键字"), this);
    sysKeyWordsTableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tables->addWidget(tableView_, 0, 0);
    tables->addWidget(sysKeyWordsTableView_, 0, 1);
    auto* tableButtons = new QHBoxLayout;
    addButton_ = new QPushButton(QStringLiteral("+"), this);
    addButton_->setObjectName(QStringLiteral("addKeyWord"));
    removeButton_ = new QPushButton(QStringLiteral("−"), this);
    removeButton_->setObjectName(QStringLiteral("removeKeyWord"));
    for (auto* b : {addButton_, removeButton_}) b->setFixedWidth(32);
    tableButtons->addWidget(addButton_);
    tableButtons->addWidget(removeButton_);
    tableButtons->addStretch(1);
    tables->addLayout(tableButtons, 1, 0);
    defaultKeywordsButton_ = makeSwitch(QStringLiteral("defaultKeywords"), QStringLiteral("使用内置关键字"),
                                        Utils::isAnalyseDefaultKeywords(), this);
    tables->addWidget(defaultKeywordsButton_, 1, 1);
    layout->addLayout(tables, 1);

    analySecertButton_ = makeSwitch(QStringLiteral("analySecert"), QStringLiteral("含有关键字的文本作为隐私内容"),
                                    Utils::isNeedAnalyseSecert(), this);
    fileAsSecertButton_ =
        makeSwitch(QStringLiteral("fileAsSecert"), QStringLiteral("文件作为隐私内容"), Utils::isFileAsSecert(), this);
    imageAsSecertButton_ =
        makeSwitch(QStringLiteral("imageAsSecert"), QStringLiteral("图片作为隐私内容"), Utils::isImageAsSecert(), this);
    for (auto* box : {analySecertButton_, fileAsSecertButton_, imageAsSecertButton_}) layout->addWidget(box);
    auto* advanceRow = new QHBoxLayout;
    advancePrivacyButton_ = makeSwitch(QStringLiteral("advancePrivacy"), QStringLiteral("高级隐私模式(lua 规则)"),
                                       Utils::isAdvancePrivacy(), this);
    editScriptButton_ = new QPushButton(QStringLiteral("编辑规则…"), this);
    editScriptButton_->setObjectName(QStringLiteral("editScript"));
    advanceRow->addWidget(advancePrivacyButton_);
    advanceRow->addWidget(editScriptButton_);
    advanceRow->addStretch(1);
    layout->addLayout(advanceRow);
    // The rule editor can be reached only while the advanced mode is on; setAdvanceState keeps
    // this true after the panel is built.
    editScriptButton_->setVisible(advancePrivacyButton_->isChecked());

    fillTable(tableView_, keyWords_);
    fillTable(sysKeyWordsTableView_, sysKeyWords_);

    connect(addButton_, &QPushButton::clicked, this, &PrivacyViewController::addButtonClicked);
    connect(removeButton_, &QPushButton::clicked, this, &PrivacyViewController::removeButtonClicked);
    // The switches use clicked and not toggled because clicked comes from the user alone. A
    // setChecked from code, as in setAdvanceState, therefore does not call these handlers again.
    connect(analySecertButton_, &QCheckBox::clicked, this, [](bool on) { Utils::setAnalySecert(on); });
    connect(fileAsSecertButton_, &QCheckBox::clicked, this, [](bool on) { Utils::setFileAsSecert(on); });
    connect(imageAsSecertButton_, &QCheckBox::clicked, this, [](bool on) { Utils::setImageAsSecert(on); });
    connect(defaultKeywordsButton_, &QCheckBox::clicked, this, &PrivacyViewController::defaultKeywordsClicked);
    connect(advancePrivacyButton_, &QCheckBox::clicked, this, &PrivacyViewController::advancePrivacyClicked);
    connect(editScriptButton_, &QPushButton::clicked, this, &PrivacyViewController::editScriptClicked);
    // The table row doubles as the index in ConfigureManager's list, so the rows must stay in that
    // list's order. The later reload replaces the typed text with what the manager holds for it.
    connect(tableView_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        ConfigureManager::sharedInstance().setKeyWord(item->text().toStdString(), item->row());
        // Not inside the item's own signal: the reload replaces the item.
        QTimer::singleShot(0, this, &PrivacyViewController::changeData);
    });
}

// Signals are blocked because setItem would otherwise emit itemChanged for each row; on the user
// table that would store every word again and queue another reload, without end. The table owns
// the new items and deletes those they replace. An empty list leaves no rows.
void PrivacyViewController::fillTable(QTableWidget* table, const std::vector<std::string>& words) {
    const QSignalBlocker blocker(table);
    table->setRowCount(static_cast<int>(words.size()));
    for (int row = 0; row < static_cast<int>(words.size()); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(words[static_cast<std::size_t>(row)])));
    }
}

void PrivacyViewController::changeData() {
    keyWords_ = ConfigureManager::sharedInstance().customKeyWords();
    fillTable(tableView_, keyWords_);
}

// The word is added with a placeholder text and its row opened for editing at once; the typed text
// then arrives through itemChanged like any other edit. The last row is taken as the new one, so
// this depends on the manager appending words. A false result is shown as the limit of 25 being
// reached.
void PrivacyViewController::addButtonClicked() {
    if (ConfigureManager::sharedInstance().addNewWord("新关键字")) {
        changeData();
        const int last = tableView_->rowCount() - 1;
        if (last >= 0) {
            tableView_->setCurrentCell(last, 0);
            tableView_->editItem(tableView_->item(last, 0));
        }
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), QStringLiteral("超过最大数量"), QMessageBox::NoButton,
                                window());
    box->setObjectName(QStringLiteral("tooManyKeyWords"));
    box->setInformativeText(QStringLiteral("关键字最多可以添加25"));
    box->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void PrivacyViewController::removeButtonClicked() {
    const auto selected = tableView_->selectionModel()->selectedRows();
    // Without a selection the button does nothing.
    if (selected.isEmpty()) return;
    ConfigureManager::sharedInstance().removeKeyWordAtIndex(selected.first().row());
    changeData();
}

// The flag is stored before the pattern is rebuilt, because buildPattern gets no argument and the
// new choice has to be in the settings by then.
void PrivacyViewController::defaultKeywordsClicked(bool on) {
    Utils::setAnalyDefaultKeywords(on);
    ConfigureManager::sharedInstance().buildPattern();
}

// Used for switching off, for confirming and for declining, so it sets all three places whatever
// they held before.
void PrivacyViewController::setAdvanceState(bool on) {
    Utils::setAdvancePrivacy(on);
    advancePrivacyButton_->setChecked(on);
    editScriptButton_->setVisible(on);
}

// Switching off takes effect at once, while switching on waits for the answer to a sheet.
void PrivacyViewController::advancePrivacyClicked(bool on) {
    if (!on) {
        setAdvanceState(false);
        return;
    }
    // Shown off until the user confirms: the switch never reads on while the mode is off.
    advancePrivacyButton_->setChecked(false);
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("advanceQuestion"));
    box->setIcon(QMessageBox::Warning);
    box->setText(QStringLiteral("确认开启高级隐私模式?"));
    box->setInformativeText(
        QStringLiteral("高级隐私模式需要lua编程或有编程基础的用户，开启后简单的关键字识别将不再使用，请谨慎选择."));
    auto* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::ActionRole);
    cancel->setObjectName(QStringLiteral("advanceCancel"));
    auto* enable = box->addButton(QStringLiteral("开启"), QMessageBox::ActionRole);
    enable->setObjectName(QStringLiteral("advanceEnable"));
    // Enter and Escape both lead to the cancel button, so the mode is turned on only by choosing
    // the other one on purpose.
    box->setDefaultButton(static_cast<QPushButton*>(cancel));
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPointer<PrivacyViewController> self(this);
    QPointer<QAbstractButton> enableButton(enable);
    // The sheet belongs to the window and may outlast this panel, hence the guarded pointer. Any
    // outcome but the enable button stores the mode as off.
    connect(box, &QMessageBox::finished, box, [self, box, enableButton] {
        if (!self) return;
        const bool enabled = enableButton && box->clickedButton() == enableButton;
        self->setAdvanceState(enabled);
    });
    box->open();
}

void PrivacyViewController::editScriptClicked() {
    if (controllerWindow_) return;  // one editor at a time
    auto* editor = new ScriptEditWindowController(context_.privacy, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    controllerWindow_ = editor;
    QPointer<PrivacyViewController> self(this);
    // Qt deletes the closed dialog later, from the event loop, so the guarded pointer alone would
    // stay set for a while after closing. Clearing it here lets the editor be opened again right
    // away.
    connect(editor, &QDialog::finished, this, [self] {
        if (self) self->controllerWindow_ = nullptr;
    });
    editor->open();
}

}  // namespace tessaly
