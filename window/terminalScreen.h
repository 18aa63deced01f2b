#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace quorba::window {

/// Turns what programs write to a terminal into plain lines: escape
/// sequences are removed, CR returns to the start of the line, backspace
/// steps back, later text overwrites earlier text as a terminal shows it.
class terminalScreen {
public:
    void feed(QStringView text);

    /// The lines ended since the last call, in order.
    QStringList takeFinishedLines();
    /// The line the cursor is on, not yet ended.
    const QString& currentLine() const { return line; }

private:
    enum class state {
        text,
        escape,
        escapeIntermediate,
        controlSequence,
        commandString,
        commandStringEscape
    };

    void put(QChar c);
    void endLine();
    void eraseInLine(int mode);

    state now = state::text;
    QString line;
    qsizetype column = 0;
    QStringList finished;
    QString parameters; // of the control sequence being read
};

} // namespace quorba::window
