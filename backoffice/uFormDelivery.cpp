/*
 * Collects the delivery details of a sale in a modal dialog and hands the tender code a choice, a
 * receipt text and the amount to be changed. RegistrarDeliveryVenda registers one shared object;
 * its Entrega builds the dialog on the station's connection, shows it and reads the result back
 * from the fields. Within the dialog the phone lookup only reads the store. Cash and card go
 * through salvar, which leaves the writes with the sale as a callback.
 */
#include "backoffice/uFormDelivery.h"

#include "core/OperatorSeam.h"
#include "platform/BrNumbers.h"
#include "platform/Texto.h"
#include "sale/ControladorVenda.h"
#include "sale/PagamentoSeams.h"
#include "sale/Venda.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {} // namespace

// Both references are kept, not copied, so the store and the sale must outlive the dialog.
TFormDelivery::TFormDelivery(TPedidoStore& store, TControladorVenda& venda, QWidget* parent)
    : TFormPadrao(parent)
    , store_(store)
    , venda_(venda)
{
    setObjectName(S("FormDelivery"));
    setWindowTitle(S("DADOS PARA ENTREGA"));
    resize(527, 341);
    auto* raiz = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    const auto caixa = [this, f](const char* nome, const char* rotulo) {
        auto* e = new QLineEdit(this);
        e->setObjectName(S(nome));
        f->addRow(S(rotulo), e);
        return e;
    };
    EditFone = caixa("EditFone", "Fone");
    // With a mask set, Qt emits editingFinished only when the input fits it, so the lookup runs on
    // a full number. text() keeps the punctuation, as in (11)98765-4321, and that form is both
    // searched and saved.
    EditFone->setInputMask(S("(99)99999-9999"));
    EditNome = caixa("EditNome", "Nome");
    EditEndereco = caixa("EditEndereco", "Endereço");
    EditCondominio = caixa("EditCondominio", "Condomínio/Ponto de Referência");
    EditEntregador = caixa("EditEntregador", "Entregador");
    LabelTotalBruto = new QLabel(S("0,00"), this);
    LabelTotalBruto->setObjectName(S("LabelTotalBruto"));
    f->addRow(S("TOTAL"), LabelTotalBruto);
    ValorPag = caixa("ValorPag", "TROCO PARA");
    VALOR_TAXA = caixa("VALOR_TAXA", "TAXA DE ENTREGA");
    raiz->addLayout(f);
    auto* lb = new QHBoxLayout;
    btnDin = new QPushButton(S("&DINHEIRO"), this);
    btnDin->setObjectName(S("btnDin"));
    btnCartao = new QPushButton(S("CARTÃO - F11"), this);
    btnCartao->setObjectName(S("btnCartao"));
    btnCartao->setShortcut(Qt::Key_F11);
    btnVoltar = new QPushButton(S("&Voltar ESC"), this);
    btnVoltar->setObjectName(S("btnVoltar"));
    for (QPushButton* b : {btnDin, btnCartao, btnVoltar})
        lb->addWidget(b);
    raiz->addLayout(lb);
    connect(EditFone, &QLineEdit::editingFinished, this, &TFormDelivery::EditFoneExit);
    connect(btnDin, &QPushButton::clicked, this, [this] { salvar(1); });
    connect(btnCartao, &QPushButton::clicked, this, [this] { salvar(2); });
    connect(btnVoltar, &QPushButton::clicked, this, [this] {
        // Going back also accepts, so Entrega returns a value with Tag 0 rather than nullopt; the
        // caller tells the cases apart by Tag. Nothing is queued on the sale.
        Tag = 0;
        accept();
    });
}

TFormDelivery::~TFormDelivery() = default;

void TFormDelivery::FormShow()
{
    TFormPadrao::FormShow();
    Tag = 0;
}

void TFormDelivery::EditFoneExit()
{
    const QSqlRecord r = store_.ClienteDelivery(EditFone->text());
    // An unknown phone leaves what was typed, so a new customer can be entered by hand.
    if (r.isEmpty())
        return;
    EditNome->setText(r.value(S("NOME")).toString());
    EditEndereco->setText(r.value(S("ENDERECO")).toString());
    EditCondominio->setText(r.value(S("CONDOMINIO")).toString());
    EditEntregador->setFocus();
}

QString TFormDelivery::Observacao() const
{
    // Each <n> opened on one line is closed at the start of the next, so moving a piece means
    // moving its partner too. A blank change amount is printed as zero.
    const QString crlf = S("\r\n");
    return S("*") + EditFone->text() + S("-") + EditNome->text() + crlf + S(" <n>") + EditEndereco->text() + crlf
           + S("</n> <n>") + EditCondominio->text() + crlf + S("</n> ") + EditEntregador->text() + crlf
           + S(" <n>TROCO PARA: ") + kv::formatMoney(kv::strToFloatBrDef(ValorPag->text(), 0))
           + S("</n>");
}

void TFormDelivery::salvar(int tag)
{
    // Copied into locals because the callback can run after the dialog, a local of Entrega, is
    // gone; reading the widgets inside it would then use dead pointers.
    const QString fone = EditFone->text();
    const QString nome = EditNome->text();
    const QString endereco = EditEndereco->text();
    const QString condominio = EditCondominio->text();
    const QString entregador = EditEntregador->text();
    const double taxa = kv::strToFloatBrDef(VALOR_TAXA->text(), 0);
    // Recorded with the sale it belongs to, when that sale closes.
    venda_.NoFechamento(S("delivery"), [=](kv::db::Connection& loja, int coo, const QString& serial) {
        // Uses the connection given at closing, not store_, whose lifetime ends with Entrega.
        TPedidoStore s(loja);
        s.SalvarClienteDelivery(fone, nome, endereco, condominio);
        s.GravarMovimentoDelivery(coo, serial, entregador, taxa);
    });
    Tag = tag;
    accept();
}

namespace {
class DeliveryVenda : public IEntregaPagamento {
public:
    std::optional<TEntregaVenda> Entrega(TControladorVenda& venda, const QString& total, QWidget* pai) override
    {
        // Checked first, since the store is built from the dereferenced connection.
        if (!venda.Estacao().loja)
            return std::nullopt;
        TPedidoStore store(*venda.Estacao().loja);
        TFormDelivery f(store, venda, pai);
        f.LabelTotalBruto->setText(total);
        if (kv::execModal(&f) != QDialog::Accepted)
            return std::nullopt;
        return TEntregaVenda{f.Tag, f.Observacao(), kv::strToFloatBrDef(f.ValorPag->text(), 0)};
    }
};
} // namespace

void RegistrarDeliveryVenda()
{
    // Static, so the registered pointer stays valid after this function returns.
    static DeliveryVenda entrega;
    kv::pagamento::registrarEntrega(&entrega);
}
