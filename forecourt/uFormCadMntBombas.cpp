/*
 * Records the replacement of a nozzle's totalizer. Leaving the nozzle field looks the nozzle up,
 * fills in its pump and tank and asks the automation for the current reading, which the operator
 * can also type. Confirming validates one snapshot of the fields, saves it, prints the receipt and
 * may hand the nozzle to the pending-fuelings callback, in that order. The two totalizers are kept
 * in ei_ and ef_ at full precision, and the edits only display them.
 */
#include "forecourt/uFormCadMntBombas.h"
#include "core/EmpresaStore.h"
#include "core/PostoDados.h"
#include "core/uFuncoes.h"
#include "forecourt/ProtocoloAutomacao.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/Texto.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <iterator>

namespace {
// Two decimals with thousands dots; the value kept is the full number.
const QString kMascara = QStringLiteral("###,###,##0.00;-###,###,##0.00");
} // namespace

// pecas.loja is dereferenced here, so it must not be null. Either callback may be empty: without a
// printer the receipt is reported as failed, and without pendentes nothing is sold.
TFormCadMntBombas::TFormCadMntBombas(const TPecasEstacao& pecas, std::function<void(const QString&)> imprimirLinha,
                                     std::function<void(const QString&)> pendentes, QWidget* parent)
    : TFormPadrao(parent)
    , pecas_(pecas)
    , mnt_(*pecas.loja, pecas.IdEmpresa())
    , imprimirLinha_(std::move(imprimirLinha))
    , pendentes_(std::move(pendentes))
{
    setObjectName(S("FormCadMntBombas"));
    setWindowTitle(S("Descontinuidade de Encerrantes"));
    auto* v = new QVBoxLayout(this);
    auto* f = new QFormLayout;
    const auto campo = [&](const char* nome, const QString& legenda) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nome));
        f->addRow(legenda, e);
        return e;
    };
    editbico = campo("editbico", S("Bico"));
    EditBomba = campo("EditBomba", S("Bomba"));
    EditBomba->setReadOnly(true);
    EditTanque = campo("EditTanque", S("Tanque"));
    EditTanque->setReadOnly(true);
    editData = new QDateEdit(this);
    editData->setObjectName(S("editData"));
    editData->setCalendarPopup(true);
    editData->setDisplayFormat(S("dd/MM/yyyy"));
    editData->setDate(kv::clock().now().date());
    f->addRow(S("Data Substituição"), editData);
    EditHora = campo("EditHora", S("Hora Substituição"));
    EditHora->setInputMask(S("00:00"));
    EditHora->setMaxLength(5);
    editMotivo = campo("editMotivo", S("Motivo Substituição"));
    EditOcorrencia = campo("EditOcorrencia", S("Justificação da ocorrência"));
    EditCorrecao = campo("EditCorrecao", S("Medidas adotadas para correção"));
    EditCNPJ = campo("EditCNPJ", S("CNPJ Empresa"));
    EditCPF = campo("EditCPF", S("CPF Técnico"));
    EditLacreAnt = campo("EditLacreAnt", S("Lacre Anterior"));
    EditLacreNovo = campo("EditLacreNovo", S("Lacre Novo"));
    Ei = campo("Ei", S("Encerrante Anterior"));
    EF = campo("EF", S("Encerrante Atual"));
    v->addLayout(f);
    auto* h = new QHBoxLayout;
    BitBtn1 = new QPushButton(S("Confirmar"), this);
    BitBtn1->setObjectName(S("BitBtn1"));
    // With auto-default on, Enter in a field could confirm the record before it is complete.
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(S("Cancelar"), this);
    BitBtn2->setObjectName(S("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    h->addStretch();
    h->addWidget(BitBtn1);
    h->addWidget(BitBtn2);
    v->addLayout(h);

    // The two long texts sit under the reason but come last in tab order.
    QWidget* ordem[] = {editbico, EditBomba, EditTanque, editData, EditHora, editMotivo, EditCNPJ, EditCPF,
                        EditLacreAnt, EditLacreNovo, Ei, EF, BitBtn1, BitBtn2, EditOcorrencia, EditCorrecao};
    for (std::size_t i = 1; i < std::size(ordem); ++i)
        setTabOrder(ordem[i - 1], ordem[i]);

    SetEi(0);
    SetEF(0);
    // The lookup can throw, and exceptions must not cross Qt's event loop, so this slot and the
    // confirm button run through protegido.
    connect(editbico, &QLineEdit::editingFinished, this, [this] { protegido([this] { editbicoExit(); }); });
    connect(Ei, &QLineEdit::editingFinished, this, &TFormCadMntBombas::EiExit);
    // A typed totalizer replaces the full value behind the display.
    connect(Ei, &QLineEdit::textEdited, this, [this](const QString& t) { ei_ = kv::strToFloatBrDef(t, 0); });
    connect(EF, &QLineEdit::textEdited, this, [this](const QString& t) { ef_ = kv::strToFloatBrDef(t, 0); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { protegido([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, &TFormCadMntBombas::BitBtn2Click);
}

// Runs f and turns an exception into an error message. Whatever f did before throwing stays done.
void TFormCadMntBombas::protegido(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        TExec::ShowMess(QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
}

void TFormCadMntBombas::SetEi(double v)
{
    ei_ = v;
    Ei->setText(kv::formatFloat(kMascara, v));
}

void TFormCadMntBombas::SetEF(double v)
{
    ef_ = v;
    EF->setText(kv::formatFloat(kMascara, v));
}

// Fills the form from the nozzle typed. An unknown nozzle or a failed connection is told and ends
// the lookup; pump and tank are already filled in when the connection is tried.
void TFormCadMntBombas::editbicoExit()
{
    if (editbico->text().trimmed().isEmpty())
        return;
    const std::optional<TBicoManutencao> bico = mnt_.Bico(editbico->text());
    if (!bico) {
        TExec::ShowMess(S("Bico não encontrado!"), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }
    EditBomba->setText(bico->nrbomba);
    EditTanque->setText(bico->nrtanque);
    // An empty string means connected; otherwise it is the error text.
    const QString erro = pecas_.ConectarPosto(false);
    if (!erro.isEmpty()) {
        TExec::ShowMess(S("Erro ao conectar com automação: ") + erro, S("Erro"), {S("OK")}, TExec::MessAviso);
        return;
    }
    const QString resposta = pecas_.posto->IdTCPClient1.request(ProtocoloAutomacao::LinhaEncerrante(bico->concentrador));
    // Set before the answer is checked, so the previous totalizer appears even if the reading
    // turns out unusable.
    SetEi(bico->encerranteBloq);
    bool ok = false;
    // Dots are dropped as thousands separators before parsing. The removal works on a copy,
    // because the error message below quotes the answer as received.
    const double lido = kv::strToFloatBr(QString(resposta).remove(QLatin1Char('.')), &ok);
    // The reading is completed with the nozzle's count of millions: an answer of 345678,90 with
    // mil at 2 becomes 2345678.90.
    const double ef = lido + double(bico->mil) * 1000000.0;
    // Rejects an answer that is not a number, is not finite or reaches the limit. EF keeps its
    // earlier value, and protegido shows the message asking the operator to type it.
    if (!ok || !std::isfinite(ef) || std::fabs(ef) >= ProtocoloAutomacao::kLimiteEncerrante)
        throw std::runtime_error(("A automação não informou o encerrante do bico " + bico->nrbico.trimmed() + ": '"
                                  + resposta.trimmed().left(40) + "'. Digite o Encerrante Atual.")
                                     .toStdString());
    SetEF(ef);
}

// Suggests the previous totalizer as the current one while the latter is still zero; a reading or
// typed value other than zero is left alone.
void TFormCadMntBombas::EiExit()
{
    if (ef_ == 0)
        SetEF(ei_);
}

// Takes a snapshot of the form. The totalizers come from ei_ and ef_, not from the rounded text in
// the edits.
TRegistroManutencao TFormCadMntBombas::registro() const
{
    TRegistroManutencao r;
    r.bico = editbico->text().trimmed();
    r.bomba = EditBomba->text();
    r.tanque = EditTanque->text();
    r.data = editData->date();
    // An incomplete or impossible time, such as 25:00, gives an invalid QTime and not a wrong
    // hour.
    r.hora = EditHora->hasAcceptableInput() ? QTime::fromString(EditHora->text(), S("HH:mm")) : QTime();
    r.motivo = editMotivo->text();
    r.cnpjTecnico = EditCNPJ->text();
    r.cpfTecnico = EditCPF->text();
    r.lacreAnterior = EditLacreAnt->text();
    r.lacreNovo = EditLacreNovo->text();
    r.ei = ei_;
    r.ef = ef_;
    r.justificativa = EditOcorrencia->text();
    r.medidas = EditCorrecao->text();
    return r;
}

// Saves the fields as they stand, without the validation, receipt and questions of BitBtn1Click.
void TFormCadMntBombas::GravaManutencao() { mnt_.Gravar(registro()); }

// True once every line went out; a failure is told and a reprint offered.
bool TFormCadMntBombas::imprimir(const QStringList& linhas)
{
    // Each attempt starts again from the first line, so a receipt that failed halfway is reprinted
    // whole. The loop ends on success or when the operator declines.
    for (;;) {
        QString erro;
        try {
            // Checked inside the try, so a missing printer gets the same message and retry
            // question as a failing one.
            if (!imprimirLinha_)
                throw std::runtime_error("Impressora não configurada");
            for (const QString& l : linhas)
                imprimirLinha_(l);
            return true;
        } catch (const std::exception& e) {
            erro = QString::fromUtf8(e.what());
        }
        const int r = TExec::ShowMess(S("A manutenção foi gravada, mas o comprovante não foi impresso: ") + erro +
                                          S("\nDeseja imprimir novamente?"),
                                      S("Erro"), {S("SIM"), S("NÃO")}, TExec::MessPergunta);
        if (r != 0)
            return false;
    }
}

void TFormCadMntBombas::BitBtn1Click()
{
    // Cleaned before the snapshot is taken, so the same CNPJ and CPF are validated, saved and
    // printed.
    EditCNPJ->setText(TExec::RemoveCaractesresEspeciais(EditCNPJ->text()));
    EditCPF->setText(TExec::RemoveCaractesresEspeciais(EditCPF->text()));
    const TRegistroManutencao r = registro();
    const QString problema = mnt_.Validar(r);
    if (!problema.isEmpty()) {
        TExec::ShowMess(problema, S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }
    // The record is saved before anything is printed. If saving throws, no receipt comes out and
    // the dialog stays open with the typed data.
    mnt_.Gravar(r);
    if (imprimir(TManutencaoBombas::Comprovante(r, editData->date().toString(S("dd/MM/yyyy")), EditHora->text())))
        TExec::ShowMess(S("Manutenção incluída com sucesso!"), S("Aviso"), {S("OK")}, TExec::MessAviso);
    // Asked whether or not the receipt was printed, since the record is already saved by now.
    // Answer 0 is "SIM".
    if (TExec::ShowMess(S("Deseja emitir os abastecimentos pendentes!"), S("Aviso"), {S("SIM"), S("NÃO")},
                        TExec::MessPergunta) == 0 &&
        pendentes_)
        pendentes_(r.bico);
    accept();
}

void TFormCadMntBombas::BitBtn2Click() { reject(); }
