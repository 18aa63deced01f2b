/*
 * Text passes through a small state machine that drops escape sequences and edits one current line
 * at a cursor column. Runs of plain text written at the line's end skip the machine and are
 * appended whole. Ended lines gather in one string until takeFinishedText hands them over, while
 * state, line and column persist between feeds, so input may be split anywhere. Separately,
 * keptLines stores ended lines and trims the oldest in batches.
 */
#include "window/terminalScreen.h"

#include <utility>

namespace quorba::window {

namespace {
constexpr char16_t escapeChar = 0x1b;
constexpr char16_t bellChar = 0x07;
constexpr int tabWidth = 8;
} // namespace

namespace {

bool printable(char16_t u) { return u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0); }

} // namespace

void terminalScreen::feed(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (now == state::text && column == line.size() && (printable(u) || u == u'\n')) {
            // Plain lines written at the end of the line, the usual case:
            // taken as a whole run instead of character by character.
            i = appendPlainRun(text, i) - 1;
            continue;
        }
        step(text[i]);
    }
}

// Needs a printable character or line break at i, so that it advances at least one place. With
// line "x", the text "ab\ncd\ne\r" adds "xab\ncd\n" to finished, counts 2 breaks, leaves "e" as
// the line with column 1, and returns 7, the index of the CR.
qsizetype terminalScreen::appendPlainRun(QStringView text, qsizetype i) {
    qsizetype end = i;
    qsizetype lastBreak = -1;
    qsizetype breaks = 0;
    for (; end < text.size(); ++end) {
        const char16_t next = text[end].unicode();
        if (next == u'\n') {
            lastBreak = end;
            ++breaks;
        } else if (!printable(next)) {
            break;
        }
    }
    if (lastBreak >= 0) {
        finished.append(line).append(text.sliced(i, lastBreak + 1 - i));
        finishedCount += breaks;
        line.resize(0);
        i = lastBreak + 1;
    }
    line.append(text.sliced(i, end - i));
    column = line.size();
    return end;
}

void terminalScreen::step(QChar c) {
    const char16_t u = c.unicode();
    switch (now) {
    case state::text:
        textCharacter(c);
        break;
    case state::escape:
        if (u == u'[') {
            parameters.clear();
            now = state::controlSequence;
        } else if (u == u']' || u == u'P' || u == u'X' || u == u'^' || u == u'_')
            now = state::commandString;
        else if (u >= 0x20 && u <= 0x2f)
            now = state::escapeIntermediate;
        else
            now = state::text; // a two-character sequence: nothing to show
        break;
    case state::escapeIntermediate:
        if (u < 0x20 || u > 0x2f)
            now = state::text;
        break;
    case state::controlSequence:
        if (u >= 0x40 && u <= 0x7e) {
            // K alone has an effect; other final characters just end the sequence. Parameters that
            // are no plain number read as 0.
            if (u == u'K')
                eraseInLine(parameters.isEmpty() ? 0 : parameters.toInt());
            now = state::text;
        } else if (u >= 0x20 && u <= 0x3f) {
            parameters += c;
        } else {
            now = state::text; // malformed: drop it
        }
        break;
    case state::commandString:
        if (u == bellChar)
            now = state::text;
        else if (u == escapeChar)
            now = state::commandStringEscape;
        break;
    case state::commandStringEscape:
        // Only a backslash right after ESC ends the string; otherwise its text is still swallowed.
        now = u == u'\\' ? state::text : state::commandString;
        break;
    }
}

void terminalScreen::textCharacter(QChar c) {
    const char16_t u = c.unicode();
    if (u == escapeChar)
        now = state::escape;
    else if (u == u'\n')
        endLine();
    else if (u == u'\r')
        column = 0;
    else if (u == u'\b')
        column = column > 0 ? column - 1 : 0;
    else if (u == u'\t') {
        // Goes to the next multiple of 8: column 1 gives 8, and column 8 gives 16. Existing text
        // is passed over unchanged; spaces are added only beyond the line's end.
        column = (column / tabWidth + 1) * tabWidth;
        if (line.size() < column)
            line.append(QString(column - line.size(), u' '));
    } else if (printable(u))
        put(c);
    // other control characters (the bell among them) show nothing
}

// The column never exceeds the line's length, so an append lands exactly at the cursor.
void terminalScreen::put(QChar c) {
    if (column < line.size())
        line[column] = c;
    else
        line.append(c);
    ++column;
}

// Ends the whole line wherever the cursor stands, so a CR before the line feed loses nothing.
void terminalScreen::endLine() {
    finished.append(line).append(u'\n');
    ++finishedCount;
    line.resize(0); // keeps its room for the next line
    column = 0;
}

// The cursor stays put. For "abcdef" at column 2, mode 0 leaves "ab", mode 1 gives "   def" and
// mode 2 leaves two spaces, which keep the line as long as the column.
void terminalScreen::eraseInLine(int mode) {
    if (mode == 0)
        line.truncate(column);
    else if (mode == 1)
        line.replace(0, std::min(column + 1, line.size()), QString(std::min(column + 1, line.size()), u' '));
    else if (mode == 2)
        line = QString(std::min(column, line.size()), u' ');
}

QString terminalScreen::takeFinishedText(qsizetype* count) {
    if (count)
        *count = finishedCount;
    finishedCount = 0;
    return std::exchange(finished, QString());
}

namespace {

/// Where the last count lines of text begin, each line ending in "\n".
qsizetype startOfLastLines(const QString& text, qsizetype count) {
    // The final break is stepped over before counting starts. For "a\nb\nc\n" and count 2, the
    // second break found is at index 1, so the result is 2, where "b" begins.
    const QChar* begin = text.constData();
    const QChar* at = begin + text.size() - 1; // the last line's own "\n"
    while (at > begin) {
        --at;
        if (*at == u'\n' && --count == 0)
            return at - begin + 1;
    }
    return 0;
}

} // namespace

// The count must equal the breaks in more, as they are not recounted here.
void keptLines::append(QStringView more, qsizetype count) {
    lines.append(more);
    lineCount += count;
    // Cut only once twice the limit is reached, so each line is moved about once.
    if (lineCount > 2 * most) {
        lines.remove(0, startOfLastLines(lines, most));
        lineCount = most;
        droppedAny = true;
    }
}

// Between cuts up to twice the limit is stored, so the surplus is left out of the returned text.
QString keptLines::text() const { return lineCount <= most ? lines : lines.sliced(startOfLastLines(lines, most)); }

void keptLines::clear() {
    lines.clear();
    lineCount = 0;
    droppedAny = false;
}

} // namespace quorba::window
