// The files a per-user application folder starts with: a definition that
// shows the language on a harmless job, and the settings file, both commented
// so that a new user can read what to change without the manual at hand.
#include "model/pathStyle.h"
#include "settings/applicationFolder.h"

namespace quorba::settings {

namespace {

// The text is joined with home standing right before "/www", so a HOME of "/h" gives
// "root=/h/www". The root entry and the instruction block are live, while begin and end stay
// behind ";" until the user frees them. "$(root)" is written out literally; home is the one thing
// filled in here.
std::string exampleDefinition(const std::string& home) {
    return "; An example processing definition, written when Quorba first used this folder.\n"
           "; Every file here whose name ends in .quorba.ini is a definition; this one keeps a\n"
           "; gzip-compressed copy (page.html.gz) beside every page of a web site, made again\n"
           "; only when it is missing or older than its page. `man 5 quorba-definitions`\n"
           "; tells the whole language.\n"
           ";\n"
           ";   quorba --sync example --level 2    lists what would run, runs nothing\n"
           ";   quorba --sync example              compresses what is stale\n"
           ";   quorba --check example             explains what a run would drop\n"
           "\n"
           "[parameters]\n"
           "; The site's folder, as an absolute path (commands run in the folder quorba was\n"
           "; started from). Change it here, in the window's parameter box, or for one run\n"
           "; with --set root=/some/folder.\n"
           "root=" +
           home +
           "/www\n"
           "\n"
           "[command]\n"
           "; Started when a run begins this definition, and when it is left. Remove the \";\"\n"
           "; to try them.\n"
           ";begin=logger quorba: compressing the pages of $(root)\n"
           ";end=logger quorba: pages of $(root) compressed\n"
           "\n"
           "[instructions]\n"
           "; \"$(root)//*\": the site folder and every folder below it. For each page: the\n"
           "; copy is stale when it is older than the page (old) or missing (none). $@ is the\n"
           "; page's path below the site folder (blog/index.html), $@. the same up to its\n"
           "; first dot (blog/index.), so \"$@.html.gz\" is blog/index.html.gz.\n"
           "$(root)//* {\n"
           "    *.html : old none ( $(root)/$@.html.gz : $(root)/$@ ) gzip -kf9 $(root)/$@ ;\n"
           "    *.css  : old none ( $(root)/$@.css.gz  : $(root)/$@ ) gzip -kf9 $(root)/$@ ;\n"
           "}\n";
}

// Both entries stand behind ";", so readIniInt on this file gives the caller's default. The
// suggested values follow the layout the text explains: 3156000 is 0x302820, so red 32, green 40
// and blue 48, and 14737632 is 0xE0E0E0, a grey with 224 in each byte.
constexpr std::string_view settingsText =
    "; Settings of the Quorba window, read once when it starts.\n"
    ";\n"
    "; The log's colours, in decimal. A number below 2^31 is a colour 0x00BBGGRR: red\n"
    "; in the lowest byte, then green, then blue (255 is pure red). A number with the\n"
    "; high bit set names a system colour: 2147483653 the window background,\n"
    "; 2147483656 the window text (the two defaults). Remove the \";\" to use them.\n"
    "\n"
    "[color]\n"
    "; a dark slate blue background and light grey text:\n"
    ";bk=3156000\n"
    ";fr=14737632\n";

} // namespace

// Goes in the order folder, definition, settings file and returns the first failure, so no later
// step is tried after one has failed.
model::result<void> applicationFolder::prepareUserFolder(platform::system& system, const std::string& folder) {
    if (system.kindOf(folder) != platform::entryKind::missing) {
        return {}; // the user's own now, whatever it holds
    }
    const char slash = model::PathStyle::native().separator;
    const std::string home = system.environmentVariable("HOME").value_or("/home/you");
    if (model::result<void> created = system.createFolder(folder); !created) {
        return created;
    }
    // The name ends in ".quorba.ini", so listDefinitionFiles offers the example once it is
    // written.
    if (model::result<void> written = system.writeFileReplacing(folder + slash + std::string(exampleDefinitionName),
                                                                exampleDefinition(home));
        !written) {
        return written;
    }
    return system.writeFileReplacing(folder + slash + std::string(settingsFileName), std::string(settingsText));
}

} // namespace quorba::settings
