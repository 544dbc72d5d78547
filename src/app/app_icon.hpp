#pragma once
// The program's icon (icon 128 of the layouts): the window icon and the picture of the About box.

#include <QIcon>

namespace zelm::app {

[[nodiscard]] QIcon appIcon();

}  // namespace zelm::app
