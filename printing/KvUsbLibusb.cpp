// The USB layer on libusb-1.0: device lists by interface class and bulk
// transfers on the printer interface of one open device.
#include "printing/KvDeviceWinUSB.h"

#include <QRegularExpression>

#include <libusb-1.0/libusb.h>

namespace {

// Windows setup class ids. libusb reports none, so Dispositivos assigns one of these from the
// interface classes it finds.
const QString kClasseImpressoras = QStringLiteral("{4d36e979-e325-11ce-bfc1-08002be10318}");
const QString kClassePortas = QStringLiteral("{4d36e978-e325-11ce-bfc1-08002be10318}");
const QString kClasseUSB = QStringLiteral("{36fc9e60-c465-11cf-8056-444553540000}");

// Builds the text that identifies a device by where it is plugged in: bus 1, port 2 of the root,
// port 3 of the next hub gives "1-2.3". Dispositivos writes it into the path and Abrir compares
// it, so both must keep using this function.
QString localDe(libusb_device* dev)
{
    uint8_t portas[8];
    // An error gives a negative count, so the loop adds no ports and only the bus and the dash
    // remain.
    const int n = libusb_get_port_numbers(dev, portas, int(sizeof portas));
    QString r = QString::number(libusb_get_bus_number(dev)) + u'-';
    for (int i = 0; i < n; ++i)
        r += (i ? QStringLiteral(".") : QString()) + QString::number(portas[i]);
    return r;
}

// Interface classes the device offers (first alternate setting of each).
QList<int> classesInterface(libusb_device* dev)
{
    QList<int> r;
    libusb_config_descriptor* cfg = nullptr;
    // A device that is not configured has no active descriptor, so its first configuration is read
    // instead. If both fail the list is empty, and the device can then match only the class that
    // accepts all USB devices.
    if (libusb_get_active_config_descriptor(dev, &cfg) != 0 && libusb_get_config_descriptor(dev, 0, &cfg) != 0)
        return r;
    for (int i = 0; i < cfg->bNumInterfaces; ++i)
        if (cfg->interface[i].num_altsetting > 0)
            r << cfg->interface[i].altsetting[0].bInterfaceClass;
    // libusb allocates the descriptor, so it is freed here once the classes are copied out.
    libusb_free_config_descriptor(cfg);
    return r;
}

// Holds one libusb context and at most one open device. handle_ is set only after the interface
// has been claimed, so a non-null handle_ means that interface_ and epOut_ are valid too. Calls
// return 0, a libusb error code or ErroTimeOut.
class BackendLibusb : public KvUsbBackend {
public:
    BackendLibusb()
    {
        // A null ctx_ marks a failed start: Dispositivos then returns nothing and Abrir reports an
        // error.
        if (libusb_init(&ctx_) != 0)
            ctx_ = nullptr;
    }
    ~BackendLibusb() override
    {
        // The device must be closed before the context it belongs to is released.
        Fechar();
        if (ctx_)
            libusb_exit(ctx_);
    }

    QList<KvUsbInfo> Dispositivos(const QString& classe) override
    {
        QList<KvUsbInfo> r;
        if (!ctx_)
            return r;
        libusb_device** lista = nullptr;
        // On failure n is negative, so the loop does not run and the list pointer is still null
        // for the check below.
        const ssize_t n = libusb_get_device_list(ctx_, &lista);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device* dev = lista[i];
            libusb_device_descriptor desc{};
            if (libusb_get_device_descriptor(dev, &desc) != 0)
                continue;
            const QList<int> classes = classesInterface(dev);
            const bool impressora = classes.contains(LIBUSB_CLASS_PRINTER);
            const bool porta = classes.contains(LIBUSB_CLASS_COMM) || classes.contains(LIBUSB_CLASS_DATA);
            const QString c = classe.toUpper();
            // A class that matches none of the cases leaves this false, so the result is empty.
            bool serve = false;
            if (c == KvUsbClasses::Impressao)
                serve = impressora;
            else if (c == KvUsbClasses::Portas)
                serve = porta;
            else if (c == KvUsbClasses::EpsonTM)
                serve = desc.idVendor == 0x04b8 && classes.contains(LIBUSB_CLASS_VENDOR_SPEC);
            else if (c == KvUsbClasses::TodosUSB)
                serve = desc.bDeviceClass != LIBUSB_CLASS_HUB;
            if (!serve)
                continue;
            KvUsbInfo info;
            // Padded to four hex digits: a vendor id of 0x4b8 is written "vid_04b8".
            const QString vp = QStringLiteral("vid_%1&pid_%2")
                                   .arg(desc.idVendor, 4, 16, QLatin1Char('0'))
                                   .arg(desc.idProduct, 4, 16, QLatin1Char('0'));
            info.Local = localDe(dev);
            // The location sits between two "#" signs, as in "#1-2.3#", which is the part Abrir
            // searches for. Changing this layout means changing the pattern there.
            info.Caminho = QStringLiteral("\\\\?\\usb#") + vp + u'#' + info.Local + u'#' + classe.toLower();
            // A device with both printer and port interfaces counts as a printer.
            info.ClasseSetup = impressora ? kClasseImpressoras : (porta ? kClassePortas : kClasseUSB);
            info.HardwareID = QStringLiteral("USB\\") + vp.toUpper() +
                              QStringLiteral("&REV_%1").arg(desc.bcdDevice, 4, 16, QLatin1Char('0')).toUpper();
            info.NomeAmigavel = produto(dev, desc);
            r << info;
        }
        // The 1 also drops the reference held on each device. That is fine here because the
        // results keep only text, no device pointers.
        if (lista)
            libusb_free_device_list(lista, 1);
        return r;
    }

    int Abrir(const QString& caminho) override
    {
        // Any device already open is closed first, even if the new path then turns out to be
        // unusable.
        Fechar();
        if (!ctx_)
            return LIBUSB_ERROR_NOT_SUPPORTED;
        // "...#<bus>-<port.port>#...": the location written by the scan.
        static const QRegularExpression re(QStringLiteral("#(\\d+)-([\\d.]+)#"));
        const auto m = re.match(caminho);
        if (!m.hasMatch())
            return LIBUSB_ERROR_NOT_FOUND;
        const QString local = m.captured(1) + u'-' + m.captured(2);
        libusb_device** lista = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &lista);
        // Stays as the answer when no device is at that location; otherwise the error of the
        // failed opening replaces it.
        int erro = LIBUSB_ERROR_NO_DEVICE;
        for (ssize_t i = 0; i < n && !handle_; ++i)
            if (localDe(lista[i]) == local)
                erro = abrirDispositivo(lista[i]);
        // An opened handle keeps its own reference to the device, so it outlives the list.
        if (lista)
            libusb_free_device_list(lista, 1);
        return handle_ ? 0 : erro;
    }

    int Fechar() override
    {
        // Calling this with nothing open does nothing, which lets Abrir and the destructor call it
        // unconditionally.
        if (!handle_)
            return 0;
        // The interface is released while the handle still exists; this also lets libusb give it
        // back to the kernel driver detached at opening.
        libusb_release_interface(handle_, interface_);
        libusb_close(handle_);
        handle_ = nullptr;
        return 0;
    }

    int Escrever(const QByteArray& dados, int ms, int& enviados) override
    {
        enviados = 0;
        if (!handle_ || !epOut_)
            return LIBUSB_ERROR_NO_DEVICE;
        int feito = 0;
        // libusb takes a time-out of 0 as no limit, so at least 1 ms is passed. The const_cast is
        // needed because one function serves both directions; an OUT transfer only reads the
        // buffer.
        const int r = libusb_bulk_transfer(handle_, epOut_,
                                           reinterpret_cast<unsigned char*>(const_cast<char*>(dados.constData())),
                                           int(dados.size()), &feito, unsigned(std::max(ms, 1)));
        // Set on a time-out as well: if 64 of 100 bytes went out, enviados is 64 and the caller
        // can tell what is left.
        enviados = feito;
        return r == LIBUSB_ERROR_TIMEOUT ? ErroTimeOut : r;
    }

    int Ler(int maximo, int ms, QByteArray& lidos) override
    {
        lidos.clear();
        // A device may have been opened without a bulk IN endpoint; it can then be written to but
        // not read.
        if (!handle_ || !epIn_)
            return LIBUSB_ERROR_NO_DEVICE;
        QByteArray buf(maximo, '\0');
        int feito = 0;
        const int r = libusb_bulk_transfer(handle_, epIn_, reinterpret_cast<unsigned char*>(buf.data()), maximo,
                                           &feito, unsigned(std::max(ms, 1)));
        // Cut to what arrived, so bytes received before a time-out are still delivered.
        lidos = buf.left(feito);
        return r == LIBUSB_ERROR_TIMEOUT ? ErroTimeOut : r;
    }

    void Abortar() override
    {
        // Synchronous transfers end with their own time-out; a halted
        // endpoint is cleared so the next exchange starts clean.
        if (handle_) {
            if (epOut_)
                libusb_clear_halt(handle_, epOut_);
            if (epIn_)
                libusb_clear_halt(handle_, epIn_);
        }
    }

private:
    QString produto(libusb_device* dev, const libusb_device_descriptor& desc)
    {
        // Index 0 means the device has no product string. The name is optional: if the device
        // cannot be opened, it is still listed, without one.
        if (!desc.iProduct)
            return {};
        libusb_device_handle* h = nullptr;
        if (libusb_open(dev, &h) != 0)
            return {};
        unsigned char texto[256] = {};
        const int n = libusb_get_string_descriptor_ascii(h, desc.iProduct, texto, int(sizeof texto) - 1);
        libusb_close(h);
        return n > 0 ? QString::fromLatin1(reinterpret_cast<const char*>(texto), n).trimmed() : QString();
    }

    int abrirDispositivo(libusb_device* dev)
    {
        libusb_config_descriptor* cfg = nullptr;
        if (libusb_get_active_config_descriptor(dev, &cfg) != 0 && libusb_get_config_descriptor(dev, 0, &cfg) != 0)
            return LIBUSB_ERROR_IO;
        // The printer interface, else the first one with a bulk OUT endpoint.
        int escolhida = -1, saida = 0, entrada = 0;
        for (int pass = 0; pass < 2 && escolhida < 0; ++pass)
            for (int i = 0; i < cfg->bNumInterfaces && escolhida < 0; ++i) {
                if (cfg->interface[i].num_altsetting < 1)
                    continue;
                const libusb_interface_descriptor& alt = cfg->interface[i].altsetting[0];
                if (pass == 0 && alt.bInterfaceClass != LIBUSB_CLASS_PRINTER)
                    continue;
                // Endpoint 0 is the control endpoint and never bulk, so 0 can stand for "not
                // found". The first bulk endpoint of each direction is kept.
                int o = 0, in = 0;
                for (int e = 0; e < alt.bNumEndpoints; ++e) {
                    const auto& ep = alt.endpoint[e];
                    // The low two bits of bmAttributes hold the transfer type.
                    if ((ep.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK)
                        continue;
                    // The top bit of the address gives the direction: 0x81 is IN, 0x02 is OUT. The
                    // address is stored whole, as the transfer call expects it.
                    if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                        if (!in)
                            in = ep.bEndpointAddress;
                    } else if (!o) {
                        o = ep.bEndpointAddress;
                    }
                }
                // Writing is required and reading is not, so a printer interface without bulk OUT
                // is passed over and the second pass may take another.
                if (o) {
                    // Claiming needs the interface's own number, which can differ from its index
                    // i.
                    escolhida = alt.bInterfaceNumber;
                    saida = o;
                    entrada = in;
                }
            }
        libusb_free_config_descriptor(cfg);
        if (escolhida < 0)
            return LIBUSB_ERROR_NOT_FOUND;
        libusb_device_handle* h = nullptr;
        int r = libusb_open(dev, &h);
        if (r != 0)
            return r;
        // Must come before the claim, which fails while a kernel driver holds the interface. The
        // result is not checked because some platforms do not support this; the claim decides.
        libusb_set_auto_detach_kernel_driver(h, 1);
        r = libusb_claim_interface(h, escolhida);
        if (r != 0) {
            libusb_close(h);
            return r;
        }
        // Members change only now that everything has succeeded, so a failed attempt leaves the
        // object closed.
        handle_ = h;
        interface_ = escolhida;
        epOut_ = uint8_t(saida);
        epIn_ = uint8_t(entrada);
        return 0;
    }

    libusb_context* ctx_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    int interface_ = 0;
    uint8_t epOut_ = 0;
    uint8_t epIn_ = 0;
};

} // namespace

// The caller owns the backend, which has its own libusb context. A failed libusb start does not
// show here but in the later calls.
std::unique_ptr<KvUsbBackend> KvCriarUsbBackendLibusb()
{
    return std::make_unique<BackendLibusb>();
}
