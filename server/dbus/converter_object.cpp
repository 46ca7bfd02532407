// The converter on the bus: D-Bus types in, the converter's own API out.
#include "server/dbus/converter_object.h"

#include "cprinzoconverter_adaptor.h"
#include "server/wire/bus_path.h"

namespace vh::ferrox {

// The std::string holds the UTF-8 bytes that toUtf8 gives for the text; fromText, its reverse,
// passes the byte count explicitly, so the whole string is read, including any NUL byte inside it.
std::string toText(const QString& text)
{
    return text.toUtf8().toStdString();
}
QString fromText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
// Keeps order and count, so an empty vector gives an empty list; toTexts below does the same the
// other way.
QStringList fromTexts(const std::vector<std::string>& texts)
{
    QStringList list;
    for (const std::string& text : texts)
        list.push_back(fromText(text));
    return list;
}
std::vector<std::string> toTexts(const QStringList& texts)
{
    std::vector<std::string> list;
    for (const QString& text : texts)
        list.push_back(toText(text));
    return list;
}
// The bus form is first taken as UTF-8 text, then decodeBusPath turns it back into the converter's
// raw path bytes; fromPath runs the same two steps in reverse, so every path this object hands on
// goes through one of this pair.
std::string toPath(const QString& busPath)
{
    return decodeBusPath(toText(busPath));
}
QString fromPath(const std::string& path)
{
    return fromText(encodeBusPath(path));
}
// Same length and order as the input, so a source list and a destination list passed to
// AddListOfFile still pair up index by index after conversion.
std::vector<std::string> toPaths(const QStringList& busPaths)
{
    std::vector<std::string> list;
    for (const QString& path : busPaths)
        list.push_back(toPath(path));
    return list;
}

// Each converter event is relayed under the same name; only the events that carry paths need a
// lambda, to turn their paths into bus form.
ConverterObject::ConverterObject(std::unique_ptr<cPrinzoConverter> converter, QObject* parent)
    : QObject(parent)
    , m_converter(std::move(converter))
{
    new CPrinzoConverterAdaptor(this); // owned by this object; relays its signals
    // The converter stays owned by m_converter; this pointer only serves the connect calls below.
    cPrinzoConverter* c = m_converter.get();
    connect(c, &cPrinzoConverter::BatchStarted, this, &ConverterObject::BatchStarted);
    connect(c, &cPrinzoConverter::BatchTerminated, this, &ConverterObject::BatchTerminated);
    // The events' paths cross in their bus form.
    connect(
        c, &cPrinzoConverter::BeginConvertion, this, [this](const std::string& src, const std::string& dst) {
            emit BeginConvertion(fromPath(src), fromPath(dst));
        });
    connect(
        c, &cPrinzoConverter::FileConverted, this, [this](const std::string& src, const std::string& dst) {
            emit FileConverted(fromPath(src), fromPath(dst));
        });
    connect(c, &cPrinzoConverter::EndConvertion, this,
        [this](const std::string& src, const std::string& dst, bool ok) {
            emit EndConvertion(fromPath(src), fromPath(dst), ok);
        });
    // The percentage crosses unchanged, since a short needs no conversion.
    connect(c, &cPrinzoConverter::OnProgress, this, &ConverterObject::OnProgress);
    // After BatchTerminated has gone out: the caller of Start hears of the end after the event.
    connect(c, &cPrinzoConverter::BatchTerminated, this, [this] {
        // Nothing waits when Start was a direct call, only queued its batch, or has already been
        // answered.
        if (!m_startConnection)
            return;
        // Start returns nothing, so the reply carries no arguments; it goes out on the connection
        // the call came in on.
        m_startConnection->send(m_startCall.createReply());
        // Clearing both lets a later Start delay its answer again, because Start only waits when
        // no connection is stored.
        m_startConnection.reset();
        m_startCall = QDBusMessage();
    });
}

ConverterObject::~ConverterObject() = default;

QString ConverterObject::fixedDir() const
{
    return fromPath(m_converter->FixedDir());
}
void ConverterObject::setFixedDir(const QString& v)
{
    m_converter->setFixedDir(toPath(v));
}
QString ConverterObject::language() const
{
    return fromText(m_converter->Language());
}
void ConverterObject::setLanguage(const QString& v)
{
    m_converter->setLanguage(toText(v));
}
QStringList ConverterObject::extensionValidWord() const
{
    return fromTexts(m_converter->ExtensionValidWordList());
}
QStringList ConverterObject::extensionValidExcel() const
{
    return fromTexts(m_converter->ExtensionValidExcelList());
}
QStringList ConverterObject::extensionValidPowerpoint() const
{
    return fromTexts(m_converter->ExtensionValidPowerpointList());
}
QStringList ConverterObject::extensionValidList() const
{
    return fromTexts(m_converter->ExtensionValidAll());
}
QStringList ConverterObject::regRClickRef() const
{
    return fromTexts(m_converter->RegRClickRefList());
}
QStringList ConverterObject::qualityList() const
{
    return fromTexts(m_converter->QualityList());
}
QStringList ConverterObject::compressionList() const
{
    return fromTexts(m_converter->CompressionList());
}
// For example, 1 gives AppMsgBox and 2 gives DllMsgBox, while 0, 3 or -1 all give None.
void ConverterObject::setErrGestion(int v)
{
    // An unknown mode counts as None: nothing shown, nothing recorded but what is always recorded.
    const auto mode = v == 1 ? PrinzoConverterErrorGestion::AppMsgBox
        : v == 2             ? PrinzoConverterErrorGestion::DllMsgBox
                             : PrinzoConverterErrorGestion::None;
    m_converter->setErrGestion(mode);
}
// Both error texts pass through displayText before they become a QString, unlike the plain texts,
// which fromText takes as they are.
QString ConverterObject::errLibelle() const
{
    return fromText(displayText(m_converter->ErrLibelle()));
}
QString ConverterObject::errDesc() const
{
    return fromText(displayText(m_converter->ErrDesc()));
}

// Each call below decodes its bus-form paths with toPath first and then forwards; none keeps state
// of its own.
bool ConverterObject::IsValidFile(const QString& src)
{
    return m_converter->IsValidFile(toPath(src));
}
void ConverterObject::ClearListOfFile()
{
    m_converter->ClearListOfFile();
}
void ConverterObject::AddFile(const QString& src)
{
    m_converter->AddFile(toPath(src));
}
void ConverterObject::AddFile(const QString& src, const QString& dst)
{
    m_converter->AddFile(toPath(src), toPath(dst));
}
void ConverterObject::AddListOfFile(const QStringList& src)
{
    m_converter->AddListOfFile(toPaths(src));
}
void ConverterObject::AddListOfFile(const QStringList& src, const QStringList& dst)
{
    m_converter->AddListOfFile(toPaths(src), toPaths(dst));
}
// Unlike Start, this never holds back its answer; it returns as soon as the converter does.
void ConverterObject::StartBatch()
{
    m_converter->StartBatch();
}
bool ConverterObject::ConvertFile(const QString& src)
{
    return m_converter->ConvertFile(toPath(src));
}
bool ConverterObject::ConvertFile(const QString& src, const QString& dst)
{
    return m_converter->ConvertFile(toPath(src), toPath(dst));
}
bool ConverterObject::ConvertFile(const QString& src, const QString& dst, bool saveBox)
{
    return m_converter->ConvertFile(toPath(src), toPath(dst), saveBox);
}
bool ConverterObject::ConvertListOfFile(const QStringList& src)
{
    return m_converter->ConvertListOfFile(toPaths(src));
}
// One destination path is given for the whole source list.
bool ConverterObject::ConvertListOfFile(const QStringList& src, const QString& dst)
{
    return m_converter->ConvertListOfFile(toPaths(src), toPath(dst));
}
bool ConverterObject::ConvertListOfFile(const QStringList& src, const QString& dst, bool saveBox)
{
    return m_converter->ConvertListOfFile(toPaths(src), toPath(dst), saveBox);
}
void ConverterObject::Cancel()
{
    m_converter->Cancel();
}
// The count of begun batches tells whether this very call began one: with 3 before and 4 after,
// while the converter still runs, the answer is delayed; with 3 both times the batch was only
// queued and the answer goes out at once.
void ConverterObject::Start()
{
    const std::uint64_t begunBefore = m_converter->batchesBegun();
    m_converter->Start();
    // A batch this call began and that still runs: the answer waits for its end.
    if (calledFromDBus() && m_converter->running() && m_converter->batchesBegun() != begunBefore
        && !m_startConnection) {
        // The message and connection must be taken now, because QDBusContext only knows them while
        // the call is being handled; setDelayedReply stops QtDBus from answering when the slot
        // returns.
        setDelayedReply(true);
        m_startCall = message();
        m_startConnection = connection();
    }
}

} // namespace vh::ferrox
