#include "playout/sv_utils_playliststate.h"

#include "foundation/com_stream.h"

#include <QFileInfo>

#include <exception>

const TPropDefaults& TPlaylistStateItem::ClassDefaults()
{
    // Declared, so that an untouched item streams as an empty property list.
    static const TPropDefaults d({{"Played", false, pfDeclared},
                                  {"Scheduled", false, pfDeclared},
                                  {"CueIn", -1, pfDeclared},
                                  {"FadeIn", -1, pfDeclared},
                                  {"FadeOut", -1, pfDeclared},
                                  {"CueOut", -1, pfDeclared},
                                  {"Mix", -1, pfDeclared},
                                  {"Level", 0.0, pfNone}},
                                 &TCollectionItem::ClassDefaults());
    return d;
}

TPlaylistStateItem::TPlaylistStateItem(TCollection* collection) : TCollectionItem(collection)
{
    ClassDefaults().Apply(this);
}

TPlaylistState::TPlaylistState(QObject* parent) : TComponent(parent), C(new TPlaylistStateItemCol(this)) {}

QString PlaylistStateFileName(const QString& playlistFile)
{
    return playlistFile + QStringLiteral(".state");
}

bool LoadPlaylistState(const QString& fileName, TPlaylistState& state)
{
    state.C->Clear();
    if (!QFileInfo(fileName).isFile())
        return false;
    try {
        LoadComponentFromBinaryFile(&state, fileName);
        return true;
    } catch (const std::exception&) { // stream errors, and anything a damaged file provokes
        state.C->Clear();
        return false;
    }
}
