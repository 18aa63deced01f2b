#include "window/windowTestSupport.h"

#include <QApplication>
#include <QMetaMethod>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Qt Test's own steps around the test functions, not tests themselves.
bool isTestFunction(const QMetaMethod& method) {
    if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
        method.parameterCount() != 0) {
        return false;
    }
    const std::string_view name(method.name().constData());
    return name != "initTestCase" && name != "cleanupTestCase" && name != "init" && name != "cleanup" &&
           !name.ends_with("_data");
}

// "CLASS FUNCTION" per line: the build makes a ctest entry of each.
int listTestFunctions() {
    for (auto& [name, make] : quorba::window::testing::registeredTestClasses()) {
        const std::unique_ptr<QObject> test = make();
        const QMetaObject* meta = test->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (isTestFunction(meta->method(i))) {
                std::printf("%s %s\n", name.c_str(), meta->method(i).name().constData());
            }
        }
    }
    return 0;
}

} // namespace

// Runs the registered test classes: all of them, or the one named first on
// the command line; further arguments go to Qt Test. --list names every
// test function instead.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        return listTestFunctions();
    }
    std::string only;
    std::vector<char*> passed{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (i == 1 && argv[i][0] != '-')
            only = argv[i];
        else
            passed.push_back(argv[i]);
    }
    int failures = 0;
    bool found = false;
    for (auto& [name, make] : quorba::window::testing::registeredTestClasses()) {
        if (!only.empty() && name != only)
            continue;
        found = true;
        std::unique_ptr<QObject> test = make();
        failures += QTest::qExec(test.get(), int(passed.size()), passed.data());
    }
    if (!found) {
        std::fprintf(stderr, "no test class named %s\n", only.c_str());
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
