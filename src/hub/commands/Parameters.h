#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Values built by other parts of the client; a writer that reads one includes its header.
class AnnotationStroke;
class DisplayList;
class File;
class ImageTile;

// Base of the values handed to Command::buildOutgoing. A command that needs no values gets a plain
// Parameters. CommandID is left 0 and never read: every writer puts its own ID into the frame.
// Writers take `const Parameters&` and dynamic_cast to the subclass they expect; a writer given
// the wrong kind logs and returns nothing.
class Parameters {
public:
    virtual ~Parameters() = default;
    qint64 CommandID = 0;
};

// kQNC_VIEWER_START
class ViewerStartParameters : public Parameters {
public:
    std::shared_ptr<DisplayList> monitorMask;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::shared_ptr<DisplayList> exclusive;
    std::optional<QString> sdpOfferAnswer;
};

// kQNC_VIEWER_DATA: at least one tile.
class SendViewerDataParameters : public Parameters {
public:
    QList<std::shared_ptr<ImageTile>> tiles;
};

// kQNC_VIEWER_REQUEST_IMAGE: fullImage is "FullImage" or "Delta".
class ViewerRequestImageParameters : public Parameters {
public:
    QString uniqueID;
    QString fullImage;
};

// kQNC_ECHO_INDEX
class EchoParameters : public Parameters {
public:
    bool response = false;
    QByteArray GUID;  // 16-byte tag of an own echo; unused for a response
    QByteArray bytes;  // data of an own echo, or the whole payload to return
};

// kQNC_VIEWER_DRAW_STROKE
class ViewerDrawStrokeParameters : public Parameters {
public:
    std::shared_ptr<AnnotationStroke> stroke;
};

// kQNC_PROMOTE_ME_TO_MODERATOR_REQUEST
class PromoteMeToModeratorParameters : public Parameters {
public:
    QString token;
};

// kQNC_PROMOTE_USER_TO_ROLE_REQUEST
class PromoteUserToRoleParameters : public Parameters {
public:
    qint64 roleId = 0;
    QString guid;
};

// kQNC_FILEIO_STARTFILE
class FileStartParameters : public Parameters {
public:
    std::shared_ptr<File> file;
    QStringList receivers;
};

// kQNC_FILEIO_FILEBLOCK
class FileSendBlocksParameters : public Parameters {
public:
    QByteArray bytes;
    QString uuid;
    bool isEOF = false;
};

// kQNC_FILEIO_REQUESTFILE
class RequestFileParameters : public Parameters {
public:
    QString fileID;
};

// kQNC_FILEIO_ABORT
class FileAbortParameters : public Parameters {
public:
    QString fileID;
};

// kQNC_PLUGIN_UI_EVENT
class PluginButtonPressParameters : public Parameters {
public:
    QString pluginID;
    QString pluginElementID;
};

// kQNC_REQUEST_DROP_USER
class RequestDropUserParameters : public Parameters {
public:
    std::optional<QString> uuid;
};

// kQNC_USER_SET_ANNOTATION
class UserSetAnnotationParameters : public Parameters {
public:
    std::optional<bool> enabled;
};
