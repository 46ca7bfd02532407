// The converter on the bus: D-Bus types in, the converter's own API out.
#include "server/dbus/converter_object.h"

#include "cprinzoconverter_adaptor.h"
#include "server/wire/bus_path.h"

namespace vh::ferrox {

std::string toText(const QString& text)
{
    return text.toUtf8().toStdString();
}
QString fromText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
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
std::string toPath(const QString& busPath)
{
    return decodeBusPath(toText(busPath));
}
QString fromPath(const std::string& path)
{
    return fromText(encodeBusPath(path));
}
std::vector<std::string> toPaths(const QStringList& busPaths)
{
    std::vector<std::string> list;
    for (const QString& path : busPaths)
        list.push_back(toPath(path));
    return list;
}

ConverterObject::ConverterObject(std::unique_ptr<cPrinzoConverter> converter, QObject* parent)
    : QObject(parent)
    , m_converter(std::move(converter))
{
    new CPrinzoConverterAdaptor(this); // owned by this object; relays its signals
    cPrinzoConverter* c = m_converter.get();
    connect(c, &cPrinzoConverter::BatchStarted, this, &ConverterObject::BatchStarted);
    connect(c, &cPrinzoConverter::BatchTerminated, this, &ConverterObject::BatchTerminated);
    // The converter's events carry their paths in the bus form already.
    connect(c, &cPrinzoConverter::BeginConvertion, this, &ConverterObject::BeginConvertion);
    connect(c, &cPrinzoConverter::FileConverted, this, &ConverterObject::FileConverted);
    connect(c, &cPrinzoConverter::EndConvertion, this, &ConverterObject::EndConvertion);
    connect(c, &cPrinzoConverter::OnProgress, this, &ConverterObject::OnProgress);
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
void ConverterObject::setErrGestion(int v)
{
    // An unknown mode counts as None: nothing shown, nothing recorded but what is always recorded.
    const auto mode = v == 1 ? PrinzoConverterErrorGestion::AppMsgBox
        : v == 2             ? PrinzoConverterErrorGestion::DllMsgBox
                             : PrinzoConverterErrorGestion::None;
    m_converter->setErrGestion(mode);
}
QString ConverterObject::errLibelle() const
{
    return fromText(displayText(m_converter->ErrLibelle()));
}
QString ConverterObject::errDesc() const
{
    return fromText(displayText(m_converter->ErrDesc()));
}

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
void ConverterObject::Start()
{
    m_converter->Start();
}

} // namespace vh::ferrox
