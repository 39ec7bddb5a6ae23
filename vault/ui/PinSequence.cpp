#include "vault/ui/PinSequence.h"

namespace tessaly {

PinSequence::PinSequence(int step, int finalStep) : step_(step), finalStep_(finalStep) {}

PinSequence::Answer PinSequence::enter(const QString& text) {
    if (text.isEmpty()) return {Outcome::Ignored, {}};
    if (step_ > CurrentPin) {
        const auto previous = stepPinDict_.find(step_ - 1);
        if (previous != stepPinDict_.end()) {
            const bool same = text.normalized(QString::NormalizationForm_C) ==
                              previous->second.normalized(QString::NormalizationForm_C);
            if (step_ == NewPin && same) return {Outcome::Refused, QStringLiteral("不能和原来的相同")};
            if (step_ == NewPinAgain && !same) return {Outcome::Refused, QStringLiteral("两次输入的不一样")};
        }
    }
    stepPinDict_[step_] = text;
    ++step_;
    return {step_ > finalStep_ ? Outcome::Done : Outcome::Advanced, {}};
}

std::map<int, QString> PinSequence::takeEntries() {
    std::map<int, QString> entries;
    entries.swap(stepPinDict_);
    return entries;
}

QString PinSequence::titleOf(int step) {
    switch (step) {
    case CurrentPin: return QStringLiteral("输入当前PIN:");
    case NewPin: return QStringLiteral("输入新的PIN:");
    case NewPinAgain: return QStringLiteral("再次输入新PIN:");
    default: return {};
    }
}

void wipeText(QString& text) {
    // Must come before clear(), which lets go of the buffer.
    text.fill(QChar(u'\0'));
    text.clear();
}

}  // namespace tessaly
