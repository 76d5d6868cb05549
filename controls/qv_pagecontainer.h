#pragma once

// A container of pages with hidden tabs, as the player control sees the playlist
// tabs: pages by index, the active one, and each page's frame. The controls' page
// container implements it; higher layers program against it alone.
class QObject;

class TPlaylistPageContainer
{
public:
    virtual ~TPlaylistPageContainer() = default;
    virtual int PageCount() const = 0;
    virtual int ActivePageIndex() const = 0; // -1 when no page is active
    // Activates page AIndex and raises the container's change event.
    virtual void SetActivePageIndex(int AIndex) = 0;
    // The first child component of page AIndex: the frame shown in it. Null when the
    // page has no child or AIndex is out of range.
    virtual QObject* PageFirstChild(int AIndex) const = 0;
};
