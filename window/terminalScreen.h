#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>

namespace quorba::window {

/// Ended lines as one text, each followed by "\n", of which only the most
/// recent ones are kept.
class keptLines {
public:
    explicit keptLines(qsizetype limit) : most(limit) {}

    /// Appends lines, each followed by "\n".
    void append(QStringView lines, qsizetype count);
    /// The kept lines; fewer than were appended when some were dropped.
    QString text() const;
    qsizetype count() const { return std::min(lineCount, most); }
    /// Whether lines were dropped since the last clear.
    bool dropped() const { return droppedAny || lineCount > most; }
    void clear();

private:
    QString lines;
    qsizetype lineCount = 0;
    qsizetype most;
    bool droppedAny = false;
};

/// Turns what programs write to a terminal into plain lines: escape
/// sequences are removed, CR returns to the start of the line, backspace
/// steps back, later text overwrites earlier text as a terminal shows it.
class terminalScreen {
public:
    void feed(QStringView text);

    /// The lines ended since the last call, each followed by "\n", and their count.
    QString takeFinishedText(qsizetype* count = nullptr);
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

    /// Takes the printable characters and line breaks from i on, written at
    /// the end of the line; returns where they stop.
    qsizetype appendPlainRun(QStringView text, qsizetype i);
    void step(QChar c);
    void textCharacter(QChar c);
    void put(QChar c);
    void endLine();
    void eraseInLine(int mode);

    state now = state::text;
    QString line;
    qsizetype column = 0;
    QString finished;
    qsizetype finishedCount = 0;
    QString parameters; // of the control sequence being read
};

} // namespace quorba::window
