// The pane of a web tab, made by the installed factory.
#include "mainwindow/fr_webpane.h"

namespace {
TWebPaneFactory& Factory()
{
    static TWebPaneFactory factory;
    return factory;
}
} // namespace

void SetWebPaneFactory(TWebPaneFactory AFactory)
{
    Factory() = std::move(AFactory);
}

TWebPane* NewWebPane(QWidget* AParent)
{
    return Factory() ? Factory()(AParent) : new TWebPane(AParent);
}
