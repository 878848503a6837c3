// The layout the runtime gives the C# host's declarations (examples/csharp),
// in the lines struct_layout.c prints for the C header: the test compares the two.
using System;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using KbLink.Interop;

public static class LayoutDump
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

    public static int Main()
    {
        Console.WriteLine("kb_link_status size={0}", SizeOf(typeof(Status)));
        Console.WriteLine("kb_link_param_kind size={0}", SizeOf(typeof(ParamKind)));
        Struct("kb_link_product", typeof(Product));
        Struct("kb_link_param", typeof(Param));
        Struct("kb_link_error_record", typeof(ErrorRecord));
        return 0;
    }
}
