/*
 * Supplies a callback that runs a modal Qt file dialog set up from the request and returns the
 * first selected path, or nothing.
 */
#include "app/file_chooser.hpp"

#include <QFileDialog>
#include <QStringList>

namespace zelm::app {

FileChooser platformFileChooser() {
    return [](QWidget* owner, const FileRequest& request) -> std::optional<QString> {
        // The dialog is a local, so it is destroyed on every return even though the owner is its
        // parent.
        QFileDialog dialog(owner, QString(), request.folder);
        const bool open = request.mode == FileRequest::Mode::open;
        dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(request.filter);
        dialog.setDefaultSuffix(request.defaultSuffix);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return files.front();
    };
}

}  // namespace zelm::app
