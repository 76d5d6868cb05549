#include "mainwindow/plmain_hooks.h"

TCoreHooks& CoreHooks()
{
    static TCoreHooks hooks;
    return hooks;
}
