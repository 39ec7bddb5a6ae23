#pragma once

#include <QString>

#include <map>

namespace tessaly {

// The steps of the PIN sheet, which are also the keys of its entries.
enum PinStep : int { CurrentPin = 0, NewPin = 1, NewPinAgain = 2 };

// The steps of the PIN sheet, without the sheet: 0 the current PIN, 1 a new PIN, 2 the new PIN
// again, from a first step up to a final one (the vault uses 0-0 to unlock, 0-2 to change the
// PIN, 1-2 to create or reset). Entries are compared in Unicode normal form C; what is handed
// over is the text as typed, whose UTF-8 bytes make the PIN key.
class PinSequence {
public:
    enum class Outcome {
        Ignored,   // an empty entry: nothing changes
        Refused,   // the entry contradicts an earlier one: `alert` says why; the step stays
        Advanced,  // taken; the next step's title is shown
        Done,      // taken, and every step is collected: entries() holds them
    };
    struct Answer {
        Outcome outcome;
        QString alert;
    };

    explicit PinSequence(int step, int finalStep = NewPinAgain);

    Answer enter(const QString& text);

    int step() const { return step_; }
    int finalStep() const { return finalStep_; }
    void setFinalStep(int finalStep) { finalStep_ = finalStep; }
    const std::map<int, QString>& entries() const { return stepPinDict_; }
    // Hands the entries over and forgets them.
    std::map<int, QString> takeEntries();

    // "输入当前PIN:", "输入新的PIN:", "再次输入新PIN:"; empty for another step.
    static QString titleOf(int step);

private:
    int step_;
    int finalStep_;
    std::map<int, QString> stepPinDict_;
};

// Overwrites the text's characters before it is dropped.
void wipeText(QString& text);

}  // namespace tessaly
