// The receipt tag language as the printer registers it: names, blocks and help.
#include "printing/KvPosPrinter.h"

// Fills FTagProcessor with the tag vocabulary through repeated AddTags calls. Each call takes a
// list of names, a list of help texts paired with it by position, and one flag for the whole call:
// true for block tags, which enclose a value or a text, and false for tags that act on their own.
// A name that is added, removed or moved needs the same change in the help list, or the tags after
// it in that call are paired with the wrong text.
void TKvPosPrinter::RegistrarTags()
{
    TKvTagProcessor& tp = FTagProcessor;
    // Style switches. The on and off forms are registered as separate commands, so neither of them
    // is a block and a style can start and stop at any two points of the text. The last name, /fn,
    // has no opening form in this list.
    tp.AddTags({"<e>", "</e>", "<a>", "</a>", "<n>", "</n>", "<s>", "</s>", "<c>", "</c>", "<i>", "</i>", "</fn>"},
               {QStringLiteral("Liga Expandido"), QStringLiteral("Desliga Expandido"),
                QStringLiteral("Liga Altura Dupla"), QStringLiteral("Desliga Altura Dupla"),
                QStringLiteral("Liga Negrito"), QStringLiteral("Desliga Negrito"), QStringLiteral("Liga Sublinhado"),
                QStringLiteral("Desliga Sublinhado"), QStringLiteral("Liga Condensado"),
                QStringLiteral("Desliga Condensado"), QStringLiteral("Liga Itálico"), QStringLiteral("Desliga Itálico"),
                QStringLiteral("Fonte Normal")},
               false);
    // The slash is part of the name here and does not end anything: /fa and /fb choose a font,
    // while /ae, /ce and /ad switch the alignment. Only the inverted background has an on and an
    // off form. The alignment letters come back below without the slash, as block tags, so the two
    // spellings are separate registrations.
    tp.AddTags({"</fa>", "</fb>", "<in>", "</in>", "</ae>", "</ce>", "</ad>"},
               {QStringLiteral("Liga Fonte Tipo A (normal)"), QStringLiteral("Liga Fonte Tipo B (condensada)"),
                QStringLiteral("Liga Fundo Invertido"), QStringLiteral("Desliga Fundo Invertido"),
                QStringLiteral("Liga Alinhamento a Esquerda"), QStringLiteral("Liga Alinhamento ao Centro"),
                QStringLiteral("Liga Alinhamento a Direita")},
               false);
    // None of these carries a value. The number of lines skipped by /pular_linhas comes from a
    // property of the component, as its help tells the user.
    tp.AddTags({"</linha_simples>", "</linha_dupla>", "</pular_linhas>"},
               {QStringLiteral("Imprime Linha Simples"), QStringLiteral("Imprime Linha Dupla"),
                QStringLiteral("Pula N Linhas de acordo com propriedade do componente")},
               false);
    // Ten names and ten texts. The help of /zera is written as two adjacent literals that are
    // joined into one entry; a comma between them would shift the texts of /lf, /cr and /reset by
    // one.
    tp.AddTags({"</logo>", "</corte>", "</corte_parcial>", "</corte_total>", "</abre_gaveta>", "</beep>", "</zera>",
                "</lf>", "</cr>", "</reset>"},
               {QStringLiteral("Imprime Logotipo já gravado na Impressora (use utilitário do fabricante)"),
                QStringLiteral("Efetua Corte do Papel, de acordo com a propriedade TipoCorte"),
                QStringLiteral("Efetua Corte Parcial no Papel"), QStringLiteral("Efetua Corte Total no Papel"),
                QStringLiteral("Abre a Gaveta de Dinheiro"), QStringLiteral("Emite um Beep"),
                QStringLiteral("Reseta as configurações de Fonte Alinhamento.<LF>Ajusta Página de Código e Espaço "
                               "entre Linhas"),
                QStringLiteral("Pula Uma Linha"), QStringLiteral("Retorno de Carro"),
                QStringLiteral("Reseta as configurações de Fonte Alinhamento")},
               false);
    // Block forms of the alignments: they apply to the enclosed text.
    tp.AddTags({"<ad>", "<ae>", "<ce>"},
               {QStringLiteral("Texto Alinhado a Direita"), QStringLiteral("Texto Alinhado a Esquerda"),
                QStringLiteral("Texto Centralizado")},
               true);
    // The enclosed text is the data to encode. For EAN8, EAN13 and UPCA the help asks for one
    // digit less than the full symbol (7 of 8, 12 of 13, 11 of 12), because the last digit is the
    // check digit.
    tp.AddTags({"<ean8>", "<ean13>", "<std>", "<inter>", "<code11>", "<code39>", "<code93>", "<code128>", "<upca>",
                "<upce>", "<codabar>", "<msi>", "<code128a>", "<code128b>", "<code128c>", "<qrcode>"},
               {QStringLiteral("Cod.Barras EAN8 - 7 caracteres numéricos"),
                QStringLiteral("Cod.Barras EAN13 - 12 caracteres numéricos"),
                QStringLiteral("Cod.Barras Standard 2 de 5 - somente números"),
                QStringLiteral("Cod.Barras Interleaved 2 de 5 - somente números"),
                QStringLiteral("Cod.Barras Code11 - somente números"),
                QStringLiteral("Cod.Barras Code39 - Aceita: 0..9,A..Z, ,$,%,*,+,-,.,/"),
                QStringLiteral("Cod.Barras Code93 - Aceita: 0..9,A..Z,-,., ,$,/,+,%"),
                QStringLiteral("Cod.Barras Code128 - Todos os caracteres ASCII"),
                QStringLiteral("Cod.Barras UPCA - 11 caracteres numéricos"),
                QStringLiteral("Cod.Barras UPCE - 11 caracteres numéricos"),
                QStringLiteral("Cod.Barras CodaBar - Aceita: 0..9,A..D,a..d,$,+,-,.,/,:"),
                QStringLiteral("Cod.Barras MSI - somente números"),
                QStringLiteral("Cod.Barras Code128 - Subtipo A"),
                QStringLiteral("Cod.Barras Code128 - Subtipo B (padrão) = <code128>"),
                QStringLiteral("Cod.Barras Code128 - Subtipo C (informar valores em BCD)"),
                QStringLiteral("Imprime QRCode de acordo com \"ConfigQRCode\"")},
               true);
    // Keeps name, flag and help of one tag side by side, so block and standalone tags can be mixed
    // in one table without counting positions in two lists.
    struct Unica {
        const char* nome;
        bool bloco;
        const char* ajuda;
    };
    // The ranges quoted in the help repeat limits kept elsewhere: the QR code type, width and
    // error level follow the setters of TKvConfigQRCode, and the values 0 to 3 of mp_direcao
    // follow the order of TKvPosDirecao, where 2 is dirDireitaParaEsquerda. Change both sides
    // together. Page mode is started and ended by two standalone tags, while the tags that set its
    // values are blocks.
    static const Unica unicas[] = {
        {"<abre_gaveta>", true, "Abertura de Gaveta Específica (1 ou 2)"},
        {"<barra_mostrar>", true, "Configura se deve exibir conteúdo abaixo do Cod.Barras: 0-NÃO, 1-SIM"},
        {"<barra_largura>", true, "Configura Largura das Barras do Cod.Barras"},
        {"<barra_altura>", true, "Configura a Altura do Cod.Barras"},
        {"<qrcode>", true, "Imprime QRCode de acordo com \"ConfigQRCode\""},
        {"<qrcode_tipo>", true, "Configura o Tipo de QRCode: 1,2"},
        {"<qrcode_largura>", true, "Configura a Largura do QRCode: 1 a 16"},
        {"<qrcode_error>", true, "Configura o Error Level do QRCode: 0 a 3"},
        {"<bmp>", true,
         "Imprime Imagem BMP monocromática. Conteúdo pode ser: Path da Imagem, Stream em Base64 ou AscII Art (0 e 1)"},
        {"<mp>", false, "Liga o Modo Página"},
        {"</mp>", false, "Imprime a Página e Desliga o Modo Página"},
        {"</mp_imprimir>", false, "Imprime os dados do Modo Página, sem Desligar o Modo Página"},
        {"<mp_direcao>", true,
         "Direção Texto no Modo Página: 0-Esquerda/Direta, 1-Topo/Baixo, 2-Direita/Esquerda, 3-Baixo/Topo"},
        {"<mp_esquerda>", true, "Configura a posição Esquerda inicial da Região no Modo Página, em pixels"},
        {"<mp_topo>", true, "Configura a posição Topo inicial da Região no Modo Página, em pixels"},
        {"<mp_largura>", true, "Configura a Largura da Região no Modo Página, em pixels"},
        {"<mp_altura>", true, "Configura a Altura da Região no Modo Página, em pixels"},
        {"<mp_espaco>", true, "Configura o Espaço entre Linhas da Região no Modo Página, em pixels"},
        {"</mp_configurar>", false, "Configura a Região no Modo Página com os valores informados"},
        {"<mp_pos>", true, "Posiciona o texto no Modo Página: X,Y em pixels"},
        {"<logo_imprimir>", true, "Configura a Impressão ou não do Logo Tipo: 0-NÃO, 1-SIM (default = 1)"},
        {"<logo_kc1>", true, "Configura a posição KC1 do Logo a ser impresso. Ex: 0=48"},
        {"<logo_kc2>", true, "Configura a posição KC2 do Logo a ser impresso. Ex: 1=49"},
        {"<logo_fatorx>", true, "Configura o Aumento Horizontal do Logo, de 1 a 4"},
        {"<logo_fatory>", true, "Configura o Aumento Vertical do Logo, de 1 a 4"},
        {"<ignorar_tags>", true, "Ignora todas as Tags contidas no Bloco"},
    };
    // One call per row, since the flag belongs to the call. The names are plain ASCII, but the
    // help has accented letters and must be decoded as UTF-8; read as Latin-1, each of those would
    // become two wrong characters.
    for (const Unica& u : unicas)
        tp.AddTags({QString::fromLatin1(u.nome)}, {QString::fromUtf8(u.ajuda)}, u.bloco);
}
