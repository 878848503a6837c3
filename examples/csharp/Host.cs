// A host application written in C#, over kb_link's C interface.
//
//   mono kb_link_host.exe [--record FILE] [--save FILE]
//
// It meets an error (a failed save, caused by a file held by another program,
// caused by a refused access), prints the link for it, and then the link for a
// stored record with the log text of the time: the record it captures from the
// same error and stores as JSON, or the one --record names (such as a file that
// `kblink capture` wrote). --save writes the captured record's JSON to a file.
using System;
using System.IO;
using System.Text;
using KbLink.Interop;

namespace KbLink.Example
{
    public static class Host
    {
        static readonly UTF8Encoding Utf8 = new UTF8Encoding(false);

        // What a host meets in practice: each record has its description and
        // named parameters; the companion value is the host's own (here an
        // operation and a handle number, packed).
        public static ErrorEntry[] Chain()
        {
            return new ErrorEntry[] {
                new ErrorEntry {
                    Code = 0x0000001A, Extra = 0x0000000300000001,
                    Text = "The report \u201cMay\u201d could not be saved.",
                    Params = new ParamValue[] {
                        ParamValue.OfNumber("attempt", 2),
                        ParamValue.OfNarrow("format", Utf8.GetBytes("text/csv")),
                        ParamValue.OfNumber("bytes", 5000000000),
                    },
                },
                new ErrorEntry {
                    Code = 0x00000020, Extra = 0x00000000000004D2,
                    Text = "The file is in use by another program.",
                    Params = new ParamValue[] {
                        ParamValue.OfNarrow("process", Utf8.GetBytes("editor.exe")),
                        ParamValue.OfNumber("pid", -1),
                    },
                },
                new ErrorEntry {
                    Code = 0x00000005,
                    Text = "Access is denied.",
                    Params = new ParamValue[] { ParamValue.OfWide("path", "C:\\Reports\\Mai\\\u00dcbersicht.csv") },
                },
            };
        }

        public static ProductInfo Product()
        {
            return new ProductInfo {
                VersionMajor = 3, VersionMinor = 2, VersionBuild = 1187,
                Text = Utf8.GetBytes("Example host"), Number = 7, ExtraText = Utf8.GetBytes("trial"),
            };
        }

        const string Log = "Saving \u201cMay\u201d failed after 2 attempts.\nThe file stays open in editor.exe.";

        static int Usage()
        {
            Console.Error.WriteLine("usage: kb_link_host.exe [--record FILE] [--save FILE]");
            return 2;
        }

        public static int Main(string[] args)
        {
            string recordFile = null, saveFile = null;
            for (int i = 0; i < args.Length; ++i)
            {
                if (args[i] == "--record" && i + 1 < args.Length)
                    recordFile = args[++i];
                else if (args[i] == "--save" && i + 1 < args.Length)
                    saveFile = args[++i];
                else
                    return Usage();
            }

            try
            {
                ErrorEntry[] chain = Chain();
                ProductInfo product = Product();
                Console.WriteLine("link for the error:  " + KbLinkC.LinkByError(chain, product));

                byte[] json;
                if (recordFile != null)
                {
                    json = File.ReadAllBytes(recordFile);
                }
                else
                {
                    // The record holds the machine, the product and the codes,
                    // but not the descriptions: it is what the host keeps
                    // beside its log.
                    using (StoredRecord captured = KbLinkC.Capture(chain, product))
                        json = Utf8.GetBytes(KbLinkC.Save(captured));
                    if (saveFile != null)
                        File.WriteAllBytes(saveFile, json);
                }

                // Later, perhaps in another process: the stored text and the log.
                using (StoredRecord record = KbLinkC.Load(json))
                    Console.WriteLine("link for the record: " + KbLinkC.LinkByRawInfo(record, Log, product));
            }
            catch (KbLinkException error)
            {
                Console.Error.WriteLine(error.Message);
                return 1;
            }
            catch (DllNotFoundException error)
            {
                Console.Error.WriteLine("cannot load kb_link_c: " + error.Message);
                return 1;
            }
            return 0;
        }
    }
}
