#pragma once

// A language installed for one test and taken away at its end, so that the tests run
// after it in the same process see the built-in texts again.
#include "foundation/com_settings.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_paths.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace TestUtil {

class TLanguageScope
{
public:
    // Remembers the program folder and the language file's name as they are now.
    TLanguageScope() : FProgram(GetProgramFolder()), FName(GetLangFileNameOnly()) {}
    // Points the program at AFolder (with its "Lang/<language>/" folders) and its language
    // file AName, and loads the messages from it.
    void Install(const QString& AFolder, const QString& AName)
    {
        SetProgramFolder(AFolder);
        SetLangFileNameOnly(AName);
        LoadMessages();
    }
    // Texts that a module keeps for the whole process once translated: AUndo puts them
    // back at the end, after the language of before is in place again.
    void OnEnd(std::function<void()> AUndo) { FUndo.push_back(std::move(AUndo)); }
    ~TLanguageScope()
    {
        SetProgramFolder(FProgram);
        SetLangFileNameOnly(FName);
        LoadMessages();
        for (auto it = FUndo.rbegin(); it != FUndo.rend(); ++it)
            (*it)();
    }
    TLanguageScope(const TLanguageScope&) = delete;
    TLanguageScope& operator=(const TLanguageScope&) = delete;

private:
    QString FProgram;
    QString FName;
    std::vector<std::function<void()>> FUndo;
};

} // namespace TestUtil
