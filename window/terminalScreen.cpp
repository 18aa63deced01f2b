#include "window/terminalScreen.h"

namespace quorba::window {

namespace {
constexpr char16_t escapeChar = 0x1b;
constexpr char16_t bellChar = 0x07;
constexpr int tabWidth = 8;
} // namespace

void terminalScreen::feed(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (now) {
        case state::text:
            if (u == escapeChar)
                now = state::escape;
            else if (u == u'\n')
                endLine();
            else if (u == u'\r')
                column = 0;
            else if (u == u'\b')
                column = column > 0 ? column - 1 : 0;
            else if (u == u'\t') {
                column = (column / tabWidth + 1) * tabWidth;
                if (line.size() < column)
                    line.append(QString(column - line.size(), u' '));
            } else if (u >= 0x20 && u != 0x7f && !(u >= 0x80 && u < 0xa0))
                put(c);
            // other control characters (the bell among them) show nothing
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
            now = u == u'\\' ? state::text : state::commandString;
            break;
        }
    }
}

void terminalScreen::put(QChar c) {
    if (column < line.size())
        line[column] = c;
    else
        line.append(c);
    ++column;
}

void terminalScreen::endLine() {
    finished.append(line);
    line.clear();
    column = 0;
}

void terminalScreen::eraseInLine(int mode) {
    if (mode == 0)
        line.truncate(column);
    else if (mode == 1)
        line.replace(0, std::min(column + 1, line.size()), QString(std::min(column + 1, line.size()), u' '));
    else if (mode == 2)
        line = QString(std::min(column, line.size()), u' ');
}

QStringList terminalScreen::takeFinishedLines() {
    QStringList taken;
    taken.swap(finished);
    return taken;
}

} // namespace quorba::window
