#include "app/dialogs.h"

#include "app/directorylistform.h"
#include "app/eventwizard.h"
#include "app/mainform.h"
#include "app/propertywizard.h"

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
