// The sale form's side of closing the sale: the action "Receber", the coupon
// closing after the tender screen, the apportionment of the adjustment, the
// payment kinds of the station and the store writes of the tender datasets.
#include "sale/uFormPrincipal.h"

#include "core/ActionManager.h"
#include "core/uFormWait.h"
#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "printing/KvPosPrinter.h"
#include "sale/CupomVenda.h"
#include "sale/FechamentoVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }

class DonoFechamento : public QObject {
public:
    using QObject::QObject;
    std::unique_ptr<TFechamentoVenda> fechamento;
    TFormWait* espera = nullptr;
};

void mensagem(const QString& texto, const QString& titulo)
{
    TExec::ShowMess(texto, titulo, {S("OK")}, TExec::MessAviso);
}
} // namespace

void TFormVenda::CriarFechamento()
{
    if (!dm)
        return;
    auto* dono = new DonoFechamento(this);
    dono->setObjectName(QStringLiteral("DonoFechamento"));
    dono->fechamento = std::make_unique<TFechamentoVenda>(*Venda, dm->Conexao);
    Fechamento = dono->fechamento.get();
    Fechamento->CreateID = [](const QString& t) { return dm->CreateID(t); };
    Fechamento->CaixaAberto = [this] { return dm->GetCaixaAbertoDia(FIDUsuario); };

    // The payment form goes into the store with the closing's transaction;
    // outside a closing it is a transaction of its own.
    Venda->OnGravarForma = [this](kv::DataSet& ds) { cdsFormaAfterPost(ds); };
    // Card rows are written by the closing, in its transaction: a closing
    // that fails leaves none of them behind.
    Venda->OnGravarBandeira = {};
    Venda->OnGravarCarteira = [this](kv::DataSet& ds) { cdsCarteirasAfterPost(ds); };
    MapearFormasPagamento = [this] {
        if (dm)
            TFechamentoVenda::MapearFormasPagamento(dm->Conexao, dm->FSerie.isNull() ? S("") : dm->FSerie);
    };
}

void TFormVenda::PrepararFechamento()
{
    if (!Fechamento || !dm)
        return;
    Fechamento->Serial = dm->FSerie.isNull() ? S("") : dm->FSerie;
    Fechamento->Empresa =
        dm->CONTRIBUINTE.registros.empty() ? 0 : dm->CONTRIBUINTE.registros.front().value(S("ID")).toInt();
    Fechamento->DataECF = dm->vDataECF.isValid() ? dm->vDataECF : kv::clock().now().date();
}

void TFormVenda::cdsFormaAfterPost(kv::DataSet& ds)
{
    PrepararFechamento();
    if (Fechamento->Aberto()) {
        Fechamento->GravarForma(ds); // a failure undoes the closing
        return;
    }
    try {
        Fechamento->GravarForma(ds);
    } catch (const std::exception& e) {
        TExec::ShowMess(S("Erro ao salvar forma de pagamento: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")},
                        TExec::MessError);
    }
}

void TFormVenda::cdsCarteirasAfterPost(kv::DataSet& ds)
{
    PrepararFechamento();
    if (Fechamento->Aberto()) {
        Fechamento->GravarCarteira(ds);
        return;
    }
    try {
        Fechamento->GravarCarteira(ds);
    } catch (const std::exception& e) {
        // The payment stays in the sale and the closing writes it again.
        TExec::ShowMess(S("Erro ao salvar pagamento da carteira digital: ") + QString::fromUtf8(e.what()), S("Erro"),
                        {S("OK")}, TExec::MessError);
    }
}

void TFormVenda::acFecharCupomExecute(QObject*)
{
    if (!btnEstado->isHidden()) {
        mensagem(LabelDisplay->text(), S("AVISO"));
        return;
    }
    ValidaConexao(S("A"));
    if (!vBancoAtivo)
        return;
    IPostoVenda* posto = kv::venda::posto();
    if (posto)
        posto->PausarAtualizacao();
    struct Limpeza {
        TFormVenda* f;
        IPostoVenda* posto;
        ~Limpeza()
        {
            if (f->editBarras->isEnabled())
                f->editBarras->setFocus();
            if (posto)
                posto->RetomarAtualizacao();
        }
    } limpeza{this, posto};
    if (!editBarras->isEnabled()) {
        mensagem(LabelDisplay->text(), S("AVISO"));
    } else if (Venda->cdsItem->isEmpty()) {
        mensagem(S("FAVOR INSERIR OS PRODUTOS!"), S("AVISO"));
    } else if (!Venda->cdsForma->isEmpty() && ValidaVendaAberta()) {
        // A paid sale whose closing was recorded but not cleared; one whose
        // closing was undone (no saved forms) may be received again.
    } else if (Venda->FSubTotal > 0) {
        if (ITelaPagamento* tela = kv::venda::telaPagamento())
            tela->Receber();
        else
            kv::venda::avisarNaoDisponivel();
    } else {
        mensagem(S("Não há Venda a Receber"), S("Aviso"));
    }
}

QString TFormVenda::GetObsPosto()
{
    Venda->cdsItem->first();
    return {};
}

void TFormVenda::RateioDescontoICMS(bool trunca, double FDesconto)
{
    TVenda::EspelhoAdiado lote(*Venda);
    TFechamentoVenda::RateioDescontoICMS(*Venda->cdsItem, trunca, FDesconto);
    lote.Concluir();
}

void TFormVenda::Esperar(const QString& texto)
{
    auto* dono = findChild<DonoFechamento*>(QStringLiteral("DonoFechamento"), Qt::FindDirectChildrenOnly);
    if (!dono)
        return;
    if (!dono->espera) {
        dono->espera = new TFormWait(this);
        if (dm)
            dono->espera->SetCorBase(dm->vCorBase);
    }
    if (texto.isEmpty())
        dono->espera->Esconder();
    else
        dono->espera->Mostrar(texto);
}

void TFormVenda::ImprimirTexto(const QStringList& linhas)
{
    if (!KvECF1)
        throw std::runtime_error("Impressora não configurada");
    KvECF1->ImprimirRelatorio(linhas, 1, true, true);
}

void TFormVenda::FecharCupomNFCE(const QString& xObs, bool xImprime)
{
    PrepararFechamento();
    const TParametrosVenda& par = Parametros;
    // 1. Drawer.
    if (par.Gaveta) {
        try {
            KvPosPrinter1->AbrirGaveta(1);
        } catch (const std::exception&) {
            // A drawer that does not open does not stop the sale.
        }
    }
    // 2. A pump calibration is recorded and then cancelled; nothing is sent.
    GetObsPosto();
    if (!Venda->cdsItem->isEmpty() && Venda->cdsItem->asString(S("FLAG_AFERICAO")) == QLatin1String("S")) {
        Fechamento->Confirmar();
        if (cancelar)
            cancelar();
        if (LimparMemo)
            LimparMemo();
        LimparVenda();
        Timer1->SetInterval(10000);
        return;
    }
    // 3. Coupon completion and hand-off. Inside the closing the completion is
    // its last write: a failure there undoes the whole closing.
    const auto completar = [&] {
        double troco = 0;
        for (int i = 0; i < Venda->cdspagos->recordCount(); ++i)
            troco += Venda->cdspagos->value(i, S("TROCO")).toDouble();
        Fechamento->CompletarCupom(xObs, troco, qMax(0, OpPrecoGrupo->checkedId()));
    };
    const bool noFechamento = Fechamento->Aberto();
    if (noFechamento) {
        completar();
        Fechamento->Confirmar();
    }
    try {
        if (!noFechamento)
            completar();
        kv::sleepProcessing(500);
        Venda->FOBS.clear();
        Venda->vplaca.clear();
        if (!NAOFISCAL && EnviarNFCE)
            EnviarNFCE(Venda->FCupom, xImprime, xObs, false);
    } catch (const std::exception& e) {
        TExec::ShowMess(S("Não foi possível enviar a NFC-e: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")},
                        TExec::MessAviso);
    }
    const int intVias = par.IntVias;
    // 4. Non-fiscal receipt.
    if (NAOFISCAL && !chkNaoImprime->isChecked() && !par.NaoImprimirNaoFiscal) {
        try {
            const bool imprimir =
                par.PERGUNTAIMP || TExec::ShowMess(S("Deseja Fazer a Impressão do Cupom?"), S("Pergunta"),
                                                   {S("SIM"), S("NÃO")}, TExec::MessPergunta) == 0;
            if (imprimir) {
                QStringList rel;
                ImprimirCupomNaoFiscal(rel, Venda->FCupom, xObs);
                int vias = 1;
                if (par.ViasCupom > 1 &&
                    TExec::ShowMess(S("Imprimir ") + QString::number(par.ViasCupom) + S(" Vias do Cupom?"), S("Pergunta"),
                                    {S("SIM"), S("NÃO")}, TExec::MessPergunta) == 0)
                    vias = par.ViasCupom;
                for (int i = 0; i < vias; ++i) {
                    try {
                        ImprimirTexto(rel);
                    } catch (const std::exception&) {
                        // The next copy is still tried.
                    }
                    if (vias > 1) {
                        kv::sleepProcessing(intVias);
                        kv::sleepProcessing(500);
                    }
                }
                QSaveFile arq(QDir(Venda->Pasta()).filePath(S("ImpressaoNaoFiscal.txt")));
                if (arq.open(QIODevice::WriteOnly)) {
                    arq.write(rel.join(S("\r\n")).toUtf8());
                    arq.commit();
                }
                kv::sleepProcessing(500);
            }
        } catch (const std::exception&) {
            // A receipt that cannot be printed does not stop the closing.
        }
    }
    // 5.
    Esperar(S("Aguarde..."));
    kv::sleepProcessing(500);
    Venda->estadoSimuladoEcf = tpsLivre;
    // 6. Card transactions.
    Esperar(S("Imprimindo Vias Cartão..."));
    ITefVenda* tef = kv::venda::tef();
    if (par.ViaCartSist) {
        if (tef)
            tef->ConfirmarTransacoesPendentes(false);
        kv::DataSet& cartoes = *Venda->cdsBandeiras;
        const auto bloco = [](const QString& via, const QString& texto) {
            return QStringList{QString(), via, QString(), TKvPosPrinter::EscaparTexto(texto), QString()};
        };
        for (int i = 0; i < cartoes.recordCount(); ++i) {
            const QString c1 = cartoes.value(i, S("COMPROVANTE1")).toString();
            const QString c2 = cartoes.value(i, S("COMPROVANTE2")).toString();
            if (!c1.isEmpty()) {
                LabelDisplay->setText(S("Destaque a 1º Via"));
                try {
                    ImprimirTexto(bloco(S("************* Via Cliente **************"), c1));
                    kv::sleepProcessing(intVias);
                } catch (const std::exception&) {
                }
            }
            if (!c2.isEmpty()) {
                LabelDisplay->setText(S("Destaque a 2º Via"));
                // The sale is recorded and the card paid: a slip that does not
                // print is reported and may be printed again.
                for (;;) {
                    try {
                        ImprimirTexto(bloco(S("************* Via Lojista **************"), c2));
                        kv::sleepProcessing(intVias);
                        break;
                    } catch (const std::exception& e) {
                        if (TExec::ShowMess(S("A venda foi registrada, mas a via do lojista não foi impressa: ") +
                                                QString::fromUtf8(e.what()) + S("\r\nImprimir novamente?"),
                                            S("Erro"), {S("SIM"), S("NÃO")}, TExec::MessError) != 0)
                            break;
                    }
                }
            }
        }
        if (tef)
            tef->ConfirmarTransacoesPendentes(true);
    } else if (tef) {
        try {
            tef->ImprimirTransacoesPendentes();
        } catch (const std::exception& e) {
            TExec::ShowMess(S("A venda foi registrada, mas os comprovantes do cartão não foram impressos: ") +
                                QString::fromUtf8(e.what()),
                            S("Erro"), {S("OK")}, TExec::MessError);
        }
    }
    // 7. Kitchen ticket.
    if (par.ImprimeComanda || xObs.contains(u'*')) {
        Esperar(S("Imprimindo Comanda na Cozinha..."));
        try {
            kv::sleepProcessing(500);
            QStringList rel;
            ImprimirComanda(rel, xObs.startsWith(u'*') ? xObs : QString(), Venda->FCupom);
            if (!rel.isEmpty())
                ImprimirTexto(rel);
            kv::sleepProcessing(500);
        } catch (const std::exception&) {
        }
    }
    // 8. Customer-credit slips.
    if (!par.NaoImprimeVale) {
        Esperar(S("Imprimindo Vales..."));
        const kv::DataSet& dup = *Venda->cdsDuplicatas;
        for (int i = 0; i < dup.recordCount(); ++i) {
            QStringList rel;
            ImprimirComprovanteCredito(rel, dup.value(i, S("NVALOR")).toDouble(),
                                       dup.value(i, S("FK_CLIENTE")).toString() + S(" - VALE: ") +
                                           dup.value(i, S("VALE")).toString(),
                                       dup.value(i, S("COO")).toInt());
            kv::sleepProcessing(500);
            if (rel.isEmpty())
                continue;
            kv::sleepProcessing(500);
            for (int c = 0; c < par.ViasVale; ++c) {
                try {
                    ImprimirTexto(rel);
                } catch (const std::exception&) {
                }
                kv::sleepProcessing(intVias);
                kv::sleepProcessing(500);
            }
        }
    }
    // 9. Wallet slips.
    const kv::DataSet& cart = *Venda->cdsCarteiras;
    if (!cart.isEmpty() && !par.NaoImprimeCarteira) {
        Esperar(S("Imprimindo Carteiras Digitais..."));
        for (int i = 0; i < cart.recordCount(); ++i) {
            kv::sleepProcessing(500);
            for (int via = 1; via <= par.ViasCarteira; ++via) {
                try {
                    QStringList rel;
                    ImprimirComprovanteCarteira(rel, cart.value(i, S("NOME_CARTEIRA")).toString(),
                                                cart.value(i, S("Valor")).toDouble(), via);
                    kv::sleepProcessing(500);
                    LabelDisplay->setText(S("Destaque a ") + QString::number(via) + S("º Via"));
                    ImprimirTexto(rel);
                    kv::sleepProcessing(intVias);
                } catch (const std::exception&) {
                }
            }
        }
    }
    // 10. Clear.
    Esperar(S("Fim das Impressões..."));
    Esperar(S("Limpando Venda..."));
    Venda->FOBS.clear();
    Venda->vplaca.clear();
    if (LimparMemo)
        LimparMemo();
    LimparVenda();
    Timer1->SetInterval(10000);
    Venda->estadoSimuladoEcf = tpsLivre;
    Esperar(S("Aguarde..."));
    Esperar({});
    // 11. Idle text of the card terminal.
    if (tef)
        tef->ExibirMensagemPinPad();
}
