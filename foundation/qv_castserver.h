#pragma once

// Server texts of the broadcast outputs (sServer) and their credentials (sPassword):
//   ""                      kind 0
//   "WMA=" server "/" point kind 5, a Windows Media publishing point
//   "WMA=" port ";" clients kind 5, a local Windows Media network encoder
//   host ":" port           kind 0 (SHOUTcast v1)
//   host ":" port "," sid   kind 2 (SHOUTcast v2)
//   host ":" port "/" mount kind 1 (Icecast), as is anything else

#include <QString>

int GetCastServerType(const QString& server);
bool IsWmaPublishPoint(const QString& server);
QString GetWmaPublishUrl(const QString& server); // the text after "WMA="
int GetWmaPort(const QString& server);           // digits right after "WMA="; 0 when none
int GetWmaMaxClients(const QString& server);     // first two digits of the trailing run; 0 when none
QString GetLoginUser(const QString& login);      // before the first ":"; empty without one
QString GetLoginPassword(const QString& login);  // after the first ":"; the whole text without one
