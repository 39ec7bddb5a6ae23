/*
 * Turns raw key presses into a shortcut value, or into a refusal text that leaves recording on.
 * The suspension object is the recording state itself: startRecording() creates it,
 * stopRecording() destroys it, and isRecording() only tests the pointer. Key presses go to
 * judgeRecordedKey(), whose verdict picks the next step, and accepted or cleared values pass
 * through userChanged() to the change handler. showText() derives what is displayed from the value
 * and that state, so it has to run after either changes.
 */
#include "app/ui/ShortcutRecorder.h"

#include "app/hotkeys/ShortcutRecording.h"
#include "platform/KeyTable.h"
#include "platform/desktop/HotKeyRegistry.h"
#include "platform/desktop/QtKeys.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace tessaly {

namespace {
const QString kPlaceholder = QStringLiteral("点击录制快捷键");
const QString kRecording = QStringLiteral("请按下快捷键…");
const QString kUnmapped = QStringLiteral("这个键不能用作快捷键");
const QString kNeedsModifier = QStringLiteral("请同时按住 Ctrl、Alt 或 Meta");
const QString kTaken = QStringLiteral("这个组合已被另一个快捷键使用");
}  // namespace

ShortcutRecorder::ShortcutRecorder(platform::HotKeyRegistry& registry, OtherCombination otherCombination,
                                   QWidget* parent)
    : QWidget(parent), registry_(registry), otherCombination_(std::move(otherCombination)) {
    setObjectName(QStringLiteral("shortcutRecorder"));
    setFocusPolicy(Qt::StrongFocus);
    // A QWidget subclass without its own paint code needs this attribute for the style sheet's
    // border and background to be drawn.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#shortcutRecorder { border: 1px solid palette(mid); border-radius: 4px; background: palette(base); }"
        "#shortcutRecorder[recording=\"true\"] { border: 2px solid palette(highlight); }"));
    setMinimumWidth(200);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 2, 2);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    clearButton_ = new QToolButton(this);
    clearButton_->setText(QStringLiteral("×"));
    clearButton_->setToolTip(QStringLiteral("清除快捷键"));
    clearButton_->setAutoRaise(true);
    // Without focus of its own the button leaves the keyboard focus where it was when it is
    // clicked.
    clearButton_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(label_, 1);
    layout->addWidget(clearButton_);
    connect(clearButton_, &QToolButton::clicked, this, [this] { userChanged(std::nullopt); });
    setValue(std::nullopt);
}

// Ends a running recording so that the keyboard grab and the suspension do not outlast the
// control.
ShortcutRecorder::~ShortcutRecorder() { stopRecording(); }

void ShortcutRecorder::setValue(const std::optional<platform::KeyCombination>& value) {
    value_ = value;
    // During a recording the prompt or refusal stays on display; the new value appears once
    // recording stops.
    if (!isRecording()) showText(QString());
}

void ShortcutRecorder::startRecording() {
    if (isRecording()) return;
    // From this line on isRecording() is true, which the showText() below relies on to keep the
    // clear button hidden.
    suspension_ = std::make_unique<platform::HotKeySuspension>(registry_);
    setFocus(Qt::MouseFocusReason);
    grabKeyboard();
    markRecording(true);
    showText(kRecording);
}

void ShortcutRecorder::stopRecording() {
    if (!isRecording()) return;
    releaseKeyboard();
    // The reset must come before showText(), which would otherwise still see a recording and keep
    // the clear button hidden.
    suspension_.reset();
    markRecording(false);
    showText(QString());
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    if (!isRecording()) {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            startRecording();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted whatever the verdict, so a refused key does not travel on to the parent widget and
    // act there.
    event->accept();
    // Holding Space to start recording sends repeats of that same key; they are dropped here
    // instead of being judged as the shortcut.
    if (event->isAutoRepeat()) return;
    const RecordingResult result =
        judgeRecordedKey(event->nativeScanCode(), platform::modifierFlagsFor(event->modifiers()),
                         otherCombination_ ? otherCombination_() : std::nullopt);
    switch (result.verdict) {
    case RecordingVerdict::Record: userChanged(result.combination); break;
    case RecordingVerdict::Cancel: stopRecording(); break;
    case RecordingVerdict::Clear: userChanged(std::nullopt); break;
    case RecordingVerdict::Ignore: break;
    case RecordingVerdict::UnmappedKey: showText(kUnmapped); break;
    case RecordingVerdict::NeedsModifier: showText(kNeedsModifier); break;
    case RecordingVerdict::TakenByOther: showText(kTaken); break;
    }
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (isRecording()) {
        stopRecording();
    } else {
        startRecording();
    }
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    stopRecording();
    QWidget::focusOutEvent(event);
}

// The value is stored before recording stops, so stopRecording() already displays the new one. The
// handler runs last, when the grabs are no longer suspended by this control and it can register a
// hot key. The second showText() serves the clear button, where no recording runs and
// stopRecording() returns early.
void ShortcutRecorder::userChanged(const std::optional<platform::KeyCombination>& value) {
    value_ = value;
    stopRecording();
    showText(QString());
    if (changeHandler_) changeHandler_(value_);
}

void ShortcutRecorder::markRecording(bool recording) {
    // Qt does not re-evaluate a property selector when the property changes; unpolish and polish
    // make the style sheet apply the other border.
    setProperty("recording", recording);
    style()->unpolish(this);
    style()->polish(this);
}

// An empty text shows the value (or the placeholder).
void ShortcutRecorder::showText(const QString& text) {
    QString shown = text;
    if (shown.isEmpty() && value_) shown = QString::fromStdString(platform::combinationLabel(*value_));
    const bool placeholder = shown.isEmpty();
    if (placeholder) shown = kPlaceholder;
    label_->setText(shown);
    // Only the idle placeholder is greyed. With value Ctrl+Alt+V and an empty text the label is
    // enabled and the clear button visible; with no value both are off.
    label_->setEnabled(!placeholder || isRecording());
    clearButton_->setVisible(value_.has_value() && !isRecording());
}

}  // namespace tessaly
