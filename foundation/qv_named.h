#pragma once

// A widget made with its object name, by which translation, saved layouts and tests find it.
#include <QString>
#include <utility>

template <class T, class... TArgs> T* NewNamed(const QString& AName, TArgs&&... AArgs)
{
    auto* w = new T(std::forward<TArgs>(AArgs)...);
    w->setObjectName(AName);
    return w;
}
