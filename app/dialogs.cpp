#include "app/dialogs.h"

#include "app/directorylistform.h"
#include "app/eventwizard.h"
#include "app/mainform.h"
#include "app/propertywizard.h"
#include "app/wallpaperpropertywizard.h"
#include "app/wallpaperview.h"

#include "engine/wallpapercontroler.h"

#include <QCoreApplication>

void installdialogs(Tmainform& mainform) {
    // Each dialog lives for one opening; what it leaves behind (repaints, deferred deletions) is
    // processed before the command returns.
    mainform.propertywizard = [](Tmainform& form) {
        {
            Tpropertywizardform wizard(form);
            wizard.exec();
        }
        QCoreApplication::processEvents();
    };
    // The current wallpaper's properties are edited live from the main window; the default
    // record and the pictures of the directory explorer are not.
    mainform.wallpaperpropertywizard = [](Tmainform& form, const std::string& name) {
        openwallpaperpropertywizard(form, name,
                                    !form.explorershown() && name != "default" &&
                                        name == form.controller().currentfile);
    };
    mainform.wallpaperview = [](Tmainform& form) {
        {
            Twallpaperviewform view(form.controller());
            view.exec();
        }
        QCoreApplication::processEvents();
    };
    mainform.directoryexplorer = [](Tmainform& form) {
        {
            Tdirectorylistform explorer(form);
            explorer.execute();
        }
        QCoreApplication::processEvents();
    };
    mainform.eventwizard = [](Tmainform& form) {
        {
            Teventwizardform wizard(form);
            wizard.exec();
        }
        QCoreApplication::processEvents();
    };
}
