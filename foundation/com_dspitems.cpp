/*
 * Frees an item's run-time objects through the installed routine, and copies the item's identity
 * to another item.
 */
#include "foundation/com_dspitems.h"

TDSPItemC::~TDSPItemC()
{
    if ((Frm || IntDsp) && FreeRunTimeObjects)
        FreeRunTimeObjects(this);
}

void TDSPItemC::AssignTo(TDSPItemC* dest) const
{
    dest->T = T;
    dest->DispName = DispName;
    dest->PluginPath = PluginPath;
    dest->PluginType = PluginType;
    dest->IntDSPKind = IntDSPKind;
    dest->H = H;
}
