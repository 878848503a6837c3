// kb_link_c for C#: the C interface of kb_link through P/Invoke.
//
// The structs mirror include/kb_link_c.h member for member and hold only
// blittable members (integers, IntPtr for pointers, UIntPtr for size_t), so the
// runtime passes them as they lie, with the C compiler's own layout, and never
// converts them behind the caller's back. Texts are copied into unmanaged
// memory by a NativeChain or NativeProduct, which frees them when disposed;
// every text the library returns is copied and given back to kb_link_free.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace KbLink.Interop
{
    public enum Status : int
    {
        Ok = 0,
        InvalidArgument = 1,
        NoMemory = 2,
        BadRecord = 3,
        Internal = 4,
    }

    public enum ParamKind : int
    {
        Narrow = 0,
        Wide = 1,
        Number = 2,
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Product
    {
        public uint StructSize;
        public uint VersionMajor, VersionMinor, VersionBuild;
        public IntPtr ProductText;       // const char*, NUL-terminated
        public uint ProductNumber;
        public IntPtr ProductExtraText;  // const char*, NUL-terminated
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct Param
    {
        public IntPtr Name;              // const char*, NUL-terminated
        public ParamKind Kind;
        public IntPtr Narrow;            // const char*
        public UIntPtr NarrowLength;
        public IntPtr Wide;              // const uint16_t*
        public UIntPtr WideLength;
        public long Number;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ErrorRecord
    {
        public uint Code;
        public ulong Extra;
        public IntPtr Description;       // const uint16_t*
        public UIntPtr DescriptionLength;
        public IntPtr Params;            // const kb_link_param*
        public UIntPtr ParamCount;
    }

    // The functions of kb_link_c.h. "kb_link_c" is kb_link_c.dll on Windows;
    // on Linux the .config file beside the program maps it to the run-time
    // name libkb_link_c.so.1, which a runtime-only install provides.
    public static class Native
    {
        const string Library = "kb_link_c";

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern Status kb_link_link_by_error([In] ErrorRecord[] chain, UIntPtr count,
                                                          ref Product product, out IntPtr link);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern Status kb_link_capture([In] ErrorRecord[] chain, UIntPtr count,
                                                    ref Product product, out IntPtr info);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern Status kb_link_link_by_raw_info(IntPtr info, IntPtr log, UIntPtr logLength,
                                                             ref Product product, out IntPtr link);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern Status kb_link_raw_info_save(IntPtr info, out IntPtr json);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern Status kb_link_raw_info_load([In] byte[] json, UIntPtr length, out IntPtr info);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kb_link_raw_info_free(IntPtr info);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void kb_link_free(IntPtr text);

        // The text is the library's own static storage: declared as IntPtr so
        // that the marshaller does not free it as it would a returned string.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kb_link_status_text(Status status);

        // This thread's reason for its last refused call, or null; the
        // library's own storage, as above.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr kb_link_last_error();
    }

    public class KbLinkException : Exception
    {
        public readonly Status Status;

        public readonly string Reason;

        public KbLinkException(string function, Status status, string reason)
            : base(MessageFor(function, status, reason))
        {
            Status = status;
            Reason = reason;
        }

        // The reason names the call itself first; the message names it once.
        static string MessageFor(string function, Status status, string reason)
        {
            string text = function + ": " + StatusText(status);
            if (reason == null)
                return text;
            string prefix = function + ": ";
            return text + " (" + (reason.StartsWith(prefix, StringComparison.Ordinal) ? reason.Substring(prefix.Length) : reason) + ")";
        }

        public static string StatusText(Status status)
        {
            return Marshal.PtrToStringAnsi(Native.kb_link_status_text(status));
        }
    }

    // Unmanaged copies of texts, freed together.
    public class NativeTexts : IDisposable
    {
        readonly List<IntPtr> blocks = new List<IntPtr>();

        public IntPtr Bytes(byte[] bytes, bool terminate)
        {
            IntPtr block = Marshal.AllocHGlobal(bytes.Length + (terminate ? 1 : 0));
            blocks.Add(block);
            Marshal.Copy(bytes, 0, block, bytes.Length);
            if (terminate)
                Marshal.WriteByte(block, bytes.Length, 0);
            return block;
        }

        // A NUL-terminated narrow text; null stays null.
        public IntPtr Narrow(byte[] bytes)
        {
            return bytes == null ? IntPtr.Zero : Bytes(bytes, true);
        }

        public IntPtr Utf8(string text)
        {
            return text == null ? IntPtr.Zero : Bytes(Encoding.UTF8.GetBytes(text), true);
        }

        // The text's UTF-16 code units (a C# string is already UTF-16).
        public IntPtr Wide(string text)
        {
            IntPtr block = Marshal.AllocHGlobal(Math.Max(1, text.Length) * 2);
            blocks.Add(block);
            Marshal.Copy(text.ToCharArray(), 0, block, text.Length);
            return block;
        }

        public void Dispose()
        {
            foreach (IntPtr block in blocks)
                Marshal.FreeHGlobal(block);
            blocks.Clear();
        }
    }

    // A parameter of an error record: its value's type chooses its kind.
    public struct ParamValue
    {
        public readonly string Name;
        public readonly ParamKind Kind;
        public readonly byte[] Narrow;
        public readonly string Wide;
        public readonly long Number;

        ParamValue(string name, ParamKind kind, byte[] narrow, string wide, long number)
        {
            Name = name; Kind = kind; Narrow = narrow; Wide = wide; Number = number;
        }

        public static ParamValue OfNarrow(string name, byte[] value) { return new ParamValue(name, ParamKind.Narrow, value, null, 0); }
        public static ParamValue OfWide(string name, string value) { return new ParamValue(name, ParamKind.Wide, null, value, 0); }
        public static ParamValue OfNumber(string name, long value) { return new ParamValue(name, ParamKind.Number, null, null, value); }
    }

    public class ErrorEntry
    {
        public uint Code;
        public ulong Extra;
        public string Text = "";
        public ParamValue[] Params = new ParamValue[0];
    }

    public class ProductInfo
    {
        public uint VersionMajor, VersionMinor, VersionBuild, Number;
        public byte[] Text = new byte[0];
        public byte[] ExtraText = new byte[0];
    }

    // A chain laid out as the C structs, the texts and parameter arrays in
    // unmanaged memory that lives as long as this object.
    public class NativeChain : IDisposable
    {
        readonly NativeTexts texts = new NativeTexts();
        public readonly ErrorRecord[] Records;

        public NativeChain(IList<ErrorEntry> entries)
        {
            Records = new ErrorRecord[entries.Count];
            for (int i = 0; i < entries.Count; ++i)
            {
                ErrorEntry entry = entries[i];
                Records[i].Code = entry.Code;
                Records[i].Extra = entry.Extra;
                if (entry.Text.Length > 0)
                {
                    Records[i].Description = texts.Wide(entry.Text);
                    Records[i].DescriptionLength = (UIntPtr)entry.Text.Length;
                }
                if (entry.Params.Length > 0)
                {
                    Records[i].Params = Params(entry.Params);
                    Records[i].ParamCount = (UIntPtr)entry.Params.Length;
                }
            }
        }

        public UIntPtr Count { get { return (UIntPtr)Records.Length; } }

        IntPtr Params(ParamValue[] values)
        {
            int size = Marshal.SizeOf(typeof(Param));
            IntPtr array = texts.Bytes(new byte[size * values.Length], false);
            for (int i = 0; i < values.Length; ++i)
            {
                Param param = new Param();
                param.Name = texts.Utf8(values[i].Name);
                param.Kind = values[i].Kind;
                switch (values[i].Kind)
                {
                    case ParamKind.Narrow:
                        param.Narrow = texts.Narrow(values[i].Narrow);
                        param.NarrowLength = (UIntPtr)values[i].Narrow.Length;
                        break;
                    case ParamKind.Wide:
                        param.Wide = texts.Wide(values[i].Wide);
                        param.WideLength = (UIntPtr)values[i].Wide.Length;
                        break;
                    default:
                        param.Number = values[i].Number;
                        break;
                }
                Marshal.StructureToPtr(param, array + i * size, false);
            }
            return array;
        }

        public void Dispose() { texts.Dispose(); }
    }

    // A kb_link_product whose texts live as long as this object.
    public class NativeProduct : IDisposable
    {
        readonly NativeTexts texts = new NativeTexts();
        public Product Value;

        public NativeProduct(ProductInfo info)
        {
            Value.StructSize = (uint)Marshal.SizeOf(typeof(Product));
            Value.VersionMajor = info.VersionMajor;
            Value.VersionMinor = info.VersionMinor;
            Value.VersionBuild = info.VersionBuild;
            Value.ProductText = texts.Narrow(info.Text);
            Value.ProductNumber = info.Number;
            Value.ProductExtraText = texts.Narrow(info.ExtraText);
        }

        public void Dispose() { texts.Dispose(); }
    }

    // A kb_link_raw_info the library made; freed with kb_link_raw_info_free.
    public class StoredRecord : IDisposable
    {
        public IntPtr Handle { get; private set; }

        public StoredRecord(IntPtr handle) { Handle = handle; }

        public void Dispose()
        {
            Native.kb_link_raw_info_free(Handle);
            Handle = IntPtr.Zero;
        }
    }

    public static class KbLinkC
    {
        static void Check(string function, Status status)
        {
            if (status != Status.Ok)
                throw new KbLinkException(function, status, ReadText(Native.kb_link_last_error()));
        }

        // Copies a text the library returned, then frees it with the library's own function.
        static string TakeText(IntPtr text)
        {
            try
            {
                return ReadText(text);
            }
            finally
            {
                Native.kb_link_free(text);
            }
        }

        // A UTF-8 text the library keeps, copied; null stays null.
        static string ReadText(IntPtr text)
        {
            if (text == IntPtr.Zero)
                return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0)
                ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        public static string LinkByError(IList<ErrorEntry> chain, ProductInfo product)
        {
            using (NativeChain records = new NativeChain(chain))
            using (NativeProduct native = new NativeProduct(product))
            {
                IntPtr link;
                Check("kb_link_link_by_error",
                      Native.kb_link_link_by_error(records.Records, records.Count, ref native.Value, out link));
                return TakeText(link);
            }
        }

        public static StoredRecord Capture(IList<ErrorEntry> chain, ProductInfo product)
        {
            using (NativeChain records = new NativeChain(chain))
            using (NativeProduct native = new NativeProduct(product))
            {
                IntPtr info;
                Check("kb_link_capture", Native.kb_link_capture(records.Records, records.Count, ref native.Value, out info));
                return new StoredRecord(info);
            }
        }

        // A null log keeps the record's own; any other, the empty one too,
        // replaces it, so it is always passed as a pointer of its own.
        public static string LinkByRawInfo(StoredRecord record, string log, ProductInfo product)
        {
            using (NativeTexts texts = new NativeTexts())
            using (NativeProduct native = new NativeProduct(product))
            {
                IntPtr units = log == null ? IntPtr.Zero : texts.Wide(log);
                IntPtr link;
                Check("kb_link_link_by_raw_info",
                      Native.kb_link_link_by_raw_info(record.Handle, units, (UIntPtr)(log == null ? 0 : log.Length),
                                                      ref native.Value, out link));
                return TakeText(link);
            }
        }

        public static string Save(StoredRecord record)
        {
            IntPtr json;
            Check("kb_link_raw_info_save", Native.kb_link_raw_info_save(record.Handle, out json));
            return TakeText(json);
        }

        public static StoredRecord Load(byte[] json)
        {
            IntPtr info;
            Check("kb_link_raw_info_load", Native.kb_link_raw_info_load(json, (UIntPtr)json.Length, out info));
            return new StoredRecord(info);
        }
    }
}
