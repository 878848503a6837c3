// What the C# host's declarations (examples/csharp/KbLinkC.cs) give the
// runtime: the layout of each struct, in the lines struct_layout.c prints for
// the C header, and then each imported function's parameter and return types,
// one function a line, for check_host.py to compare with the header's.
using System;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using KbLink.Interop;

public static class Declarations
{
    // StructSize -> struct_size: the C member the C# field stands for.
    static string CName(string name)
    {
        StringBuilder c = new StringBuilder();
        foreach (char letter in name)
        {
            if (char.IsUpper(letter) && c.Length > 0)
                c.Append('_');
            c.Append(char.ToLowerInvariant(letter));
        }
        return c.ToString();
    }

    static int SizeOf(Type type)
    {
        return Marshal.SizeOf(type.IsEnum ? Enum.GetUnderlyingType(type) : type);
    }

    static void Struct(string cName, Type type)
    {
        Console.WriteLine("{0} size={1}", cName, Marshal.SizeOf(type));
        FieldInfo[] fields = type.GetFields(BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic);
        // Declaration order, which is the order the fields are laid out in.
        Array.Sort(fields, (a, b) => a.MetadataToken.CompareTo(b.MetadataToken));
        foreach (FieldInfo field in fields)
            Console.WriteLine("{0}.{1} offset={2} size={3}", cName, CName(field.Name),
                              Marshal.OffsetOf(type, field.Name), SizeOf(field.FieldType));
    }

    // A parameter or return type as the C type the call passes: a ref, out or
    // array parameter is a pointer to its element, an IntPtr a pointer to
    // anything (void*), an enum its underlying integer.
    static string CType(Type type)
    {
        if (type.IsByRef || type.IsArray)
            return CType(type.GetElementType()) + "*";
        if (type == typeof(void)) return "void";
        if (type == typeof(IntPtr)) return "void*";
        if (type == typeof(UIntPtr)) return "size_t";
        if (type == typeof(byte)) return "char";
        if (type == typeof(ushort)) return "uint16";
        if (type == typeof(Product)) return "kb_link_product";
        if (type == typeof(ErrorRecord)) return "kb_link_error_record";
        if (type == typeof(Param)) return "kb_link_param";
        if (type.IsEnum) return "int" + 8 * SizeOf(type);
        return type.Name;
    }

    static void Functions()
    {
        foreach (MethodInfo method in typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static)
                                                   .Where(m => m.IsDefined(typeof(DllImportAttribute), false))
                                                   .OrderBy(m => m.Name))
        {
            DllImportAttribute import = (DllImportAttribute)method.GetCustomAttributes(typeof(DllImportAttribute), false)[0];
            string name = import.EntryPoint ?? method.Name;
            string parameters = string.Join(", ", method.GetParameters().Select(p => CType(p.ParameterType)).ToArray());
            Console.WriteLine("{0}({1}) -> {2} {3}", name, parameters, CType(method.ReturnType), import.CallingConvention);
        }
    }

    public static int Main()
    {
        Console.WriteLine("kb_link_status size={0}", SizeOf(typeof(Status)));
        Console.WriteLine("kb_link_param_kind size={0}", SizeOf(typeof(ParamKind)));
        Struct("kb_link_product", typeof(Product));
        Struct("kb_link_param", typeof(Param));
        Struct("kb_link_error_record", typeof(ErrorRecord));
        Functions();
        return 0;
    }
}
