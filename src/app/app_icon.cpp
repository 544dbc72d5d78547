#include "app/app_icon.hpp"

// The icon files live in the library's resources (zelmbuild.qrc); a static library has to register
// them itself before the first use.
static void initResources() { Q_INIT_RESOURCE(zelmbuild); }

namespace zelm::app {

QIcon appIcon() {
    static const bool registered = (initResources(), true);
    (void)registered;
    QIcon icon;
    icon.addFile(QStringLiteral(":/zelmbuild/zelmbuild-48.png"));
    icon.addFile(QStringLiteral(":/zelmbuild/zelmbuild-256.png"));
    return icon;
}

}  // namespace zelm::app
